// The service that keeps the boards of one folder (the current folder): their list, one job per
// board, the scripts, the state that survives a restart, and every rule of a request (read by
// service/request.h): a message's way back to the script before it, reloading, the schedule.
// Free of HTTP and MQTT: the adapters in service/http/ and service/mqtt/ read a request, call
// these, and render the answers and the boards' state (toJson) in their own way.
//
// One rule for every board: one upload at a time. A request for a board that is uploading
// waits; a newer waiting request for the same board replaces the older, which ends as
// "replaced"; a running upload is never cut by a request (the board would be left half
// written), only by stop().
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "script/command_line.h"
#include "service/board_jobs.h"
#include "service/folder.h"
#include "service/request.h"
#include "service/schedule.h"

namespace nelvik::service {

struct ScriptRead {
  Problem problem;
  std::string utf8;  // the file's text
  std::string tag;   // its version
};

struct ScriptSaved {
  Problem problem;
  std::string tag;                 // the new version
  bool created = false;            // there was no file of that name
  std::vector<std::string> kinds;  // every line's kind as check names it, or "no kind"
};

// What a board was last loaded with.
enum class LoadKind {
  None,     // nothing yet
  Script,   // a script of the folder (its file name)
  Message,  // a message ("message: TEXT")
};

// One board as every client sees it: /api/boards, the event stream and the MQTT state topic all
// render this record with toJson.
struct BoardState {
  std::string id;
  std::string target;
  bool ticked = true;
  bool listed = true;  // false: gone from the list, kept while its upload ends
  std::string state;   // idle, erasing, sending, done, sent (not confirmed), failed
  std::uint32_t blocksSent = 0;
  std::uint32_t blocksToSend = 0;
  std::string script;              // the script it was last loaded with (or is being loaded with)
  LoadKind kind = LoadKind::None;  // what `script` names
  std::string result;            // done, cut, failed: <why>, running; empty before the first upload
  std::string time;              // when that upload began, UTC ("2026-12-14T04:30:00Z")
  std::uint64_t job = 0;         // the upload under way
  std::uint64_t waitingJob = 0;  // the request waiting for it
  std::string waitingScript;
  std::string returnTo;  // the script a message gives back once it has shown (empty: none)
};
using BoardView = BoardState;  // the name the adapters knew it by

// The record as JSON, the one form every client gets: id, target, ticked, listed, state,
// blocksSent, blocksToSend, script, kind ("script", "message" or null), result, time, job
// (null: none), waiting ({job, script} or null), returnTo (null: none).
nlohmann::json toJson(const BoardState& board);

// "script", "message", or "" for LoadKind::None.
const char* kindName(LoadKind kind);

// A request queued for one board.
struct Ticket {
  std::string board;
  std::uint64_t job = 0;
  std::uint64_t replaced = 0;  // the waiting request it replaced (0: none)
  bool waiting = false;        // the board is busy: the job waits for it
};

struct Queued {
  Problem problem;
  std::vector<Ticket> jobs;
};

struct Picture {
  Problem problem;
  std::string bytes;
  std::string tag;  // the script's version it shows
};

struct BoardCounts {
  std::uint64_t started = 0, done = 0, failed = 0;
  std::uint64_t bytesSent = 0;
  double seconds = 0;
};

class Service {
 public:
  Service();   // loads the state file of the current folder and starts the job thread
  ~Service();  // stop()
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  std::vector<BoardState> boards();

  std::vector<std::string> scripts() const;
  ScriptRead readScript(const std::string& name);
  // `ifMatch`: the version the client read ("*": any existing file); required for a file that
  // exists. The text is UTF-8; it is stored in code page 1257, line ends as given.
  ScriptSaved saveScript(const std::string& name, const std::string& utf8,
                         const std::optional<std::string>& ifMatch);
  Problem deleteScript(const std::string& name, const std::optional<std::string>& ifMatch);
  // The script's GIF as nelvik-cli export writes it, made once for each version of the file.
  Picture previewGif(const std::string& name);
  // The frames of a script's text (UTF-8, saved or not) in the compact form of pictures.h.
  Picture frames(const std::string& utf8);

  // Does what a client asks (service/request.h): a show, a message, a reload. A message with
  // "then": "return" gives each board the script it had before it once it has shown for its
  // seconds (the script before the first of several messages in a row), unless a show comes
  // first. A message wider than the board runs through as a running text.
  Queued request(const Request& request);
  // A show by hand of the script to the boards named (none: every ticked board).
  Queued show(const std::string& script, const std::vector<std::string>& boards);
  // Drops the request waiting for `board`; its job number in `dropped` (0: there was none).
  Problem dropWaiting(const std::string& board, std::uint64_t& dropped);
  // waiting, running, done, failed, cut, replaced, dropped; empty for a job not known.
  std::string jobState(std::uint64_t job);

  // Every change of a board (its state or its progress, at most ten a second a board) counts
  // one up. waitForChange returns the count once it differs from `seen`, or at `deadline`.
  std::uint64_t changes();
  std::uint64_t waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

  std::map<std::string, BoardCounts> counts();

  // The schedule as it stands: each board's rule now and its next change, the lines not read.
  ScheduleView schedule();
  // Reads the clock (and the schedule file, when it changed) and loads what the schedule says;
  // the service's own thread calls it every second.
  void scheduleTick();

  // Ends the service: an upload under way finishes its current block and its board's state
  // says it was cut; waiting requests are dropped. Once; later calls do nothing.
  void stop();
  bool stopping();

 private:
  // A request's script, compiled and encoded once by the first of its boards to start, read
  // by all of them.
  struct Prepared {
    std::vector<script::CommandLine> lines;
    std::once_flag once;
    PreparedScript upload;
    std::uint32_t frames = 0;  // that it plays, 20 a second
    std::string why;           // no upload: why
  };
  struct Job {
    std::uint64_t id = 0;
    std::string script;
    LoadKind kind = LoadKind::Script;
    std::shared_ptr<Prepared> prepared;
  };
  struct Record {  // what the state file keeps of a board
    std::string target, script, result, time;
    LoadKind kind = LoadKind::None;
    std::uint32_t blocksSent = 0, blocksToSend = 0;
    std::optional<std::int64_t> byHandAt;  // a show by hand: the local minute it was asked
  };
  // A message's way back: the script to load again once the message has shown.
  struct WayBack {
    std::string script;
    std::optional<std::int64_t> byHandAt;  // that script's show by hand, if it was one
    std::uint64_t job = 0;                 // the message that must show first
    int seconds = kMessageSeconds;
    std::optional<std::chrono::steady_clock::time_point> due;  // once that message is done
  };
  struct Slot {
    ListedBoard listed;
    bool inList = true;
    std::optional<Job> waiting;
    bool starting = false;  // the job thread is compiling its job
    std::uint64_t runJob = 0;
    BoardRunPtr run;
    RunProgress progress;
    std::chrono::steady_clock::time_point began;
    Record record;
    std::optional<WayBack> back;
    bool clockOut = false;        // the clock packet is being sent: no upload starts meanwhile
    std::uint32_t runFrames = 0;  // that the upload under way plays
  };

  void readState(const nlohmann::json& state);  // the state file's boards (throws on a value
                                                // of the wrong kind)
  void refreshBoards();                         // with mutex_ held
  // The script file `name` to the boards chosen; `byHand`: asked by a person or a client (the
  // schedule's own loads are not).
  Queued showFile(const std::string& name, const std::optional<std::vector<std::string>>& boards,
                  bool byHand);
  Queued message(const Request& request);
  Queued reload(const Request& request);
  Queued queue(const std::string& script, LoadKind kind, std::vector<script::CommandLine> lines,
               const std::optional<std::vector<std::string>>& boards, bool byHand,
               const Request* message = nullptr);
  void giveBack(std::unique_lock<std::mutex>& lock);  // the messages' ways back that are due
  void setJobState(std::uint64_t job, const char* state);
  void finish(Slot& slot, const std::string& id);
  void saveState();
  void loop();
  void scheduleLoop();

  // The uploads' jobs; declared before the slots, whose runs release their jobs when they go.
  device::UploadEngine engine_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the job thread
  std::condition_variable changed_;  // waitForChange
  std::map<std::string, Slot> slots_;
  std::vector<std::string> order_;  // the ids in the list's order
  std::map<std::uint64_t, std::string> jobs_;
  std::map<std::string, BoardCounts> counts_;
  std::uint64_t nextJob_ = 1;
  std::uint64_t changes_ = 0;
  bool stopping_ = false;
  std::mutex files_;  // one change of a script at a time
  std::mutex gifs_;
  std::map<std::string, Picture> madeGifs_;  // by file name: the last version's GIF
  std::thread thread_;
  std::mutex scheduling_;  // one scheduleTick at a time; never taken under mutex_
  ScheduleKeeper keeper_;
  std::optional<std::string> scheduleBytes_;  // the file as last read
  std::vector<std::string> clockDue_;         // boards waiting for the clock packet
  device::JobId clockJob_ = 0;                // the clock packet out now (mutex_)
  std::condition_variable scheduleWake_;
  std::thread scheduleThread_;
};

}  // namespace nelvik::service
