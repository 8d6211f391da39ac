// The service that keeps the boards of one folder (the current folder): their list, one job per
// board, the scripts, the state that survives a restart. Free of HTTP: the adapter in
// service/http/ (and any other way in) calls these and picks its own answers.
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
#include "service/schedule.h"

namespace nelvik::service {

// What went wrong with a request, for the adapter to answer.
struct Problem {
  enum Kind {
    None,
    BadName,      // a script's name that is no plain file name of the folder
    BadRequest,   // a value missing or of the wrong kind
    NotFound,     // no such script, board or job
    NeedsTag,     // a script that exists is changed without naming its version
    Stale,        // the version named is not the file's: nothing was written
    Unencodable,  // a character that code page 1257 cannot hold (message: line and column)
    TooLarge,     // more lines than a script may hold
    Failed,       // the file system refused
  };
  Kind kind = None;
  std::string message;

  bool ok() const { return kind == None; }
};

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

// One board as clients see it.
struct BoardView {
  std::string id;
  std::string target;
  bool ticked = true;
  bool listed = true;  // false: gone from the list, kept while its upload ends
  std::string state;   // idle, erasing, sending, done, sent (not confirmed), failed
  std::uint32_t blocksSent = 0;
  std::uint32_t blocksToSend = 0;
  std::string script;            // the script it was last loaded with (or is being loaded with)
  std::string result;            // done, cut, failed: <why>, running; empty before the first upload
  std::string time;              // when that upload began, UTC ("2026-12-14T04:30:00Z")
  std::uint64_t job = 0;         // the upload under way
  std::uint64_t waitingJob = 0;  // the request waiting for it
  std::string waitingScript;
};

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

  std::vector<BoardView> boards();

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

  // The script to the boards named (none: every ticked board).
  Queued show(const std::string& script, const std::vector<std::string>& boards);
  // One line of static text with the panel's defaults (4 seconds unless given, the first entry
  // effect) in
  // `font` (empty: the first font of the folder).
  Queued message(const std::string& utf8, const std::string& font,
                 const std::vector<std::string>& boards, int seconds = 4);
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
  struct Job {
    std::uint64_t id = 0;
    std::string script;
    std::vector<script::CommandLine> lines;
  };
  struct Record {  // what the state file keeps of a board
    std::string target, script, result, time;
    std::uint32_t blocksSent = 0, blocksToSend = 0;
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
    bool byHand = false;  // last asked for by a person or a client, not by the schedule
  };

  void readState(const nlohmann::json& state);  // the state file's boards (throws on a value
                                                // of the wrong kind)
  void refreshBoards();                         // with mutex_ held
  Queued queue(const std::string& script, std::vector<script::CommandLine> lines,
               const std::vector<std::string>& boards);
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
  std::condition_variable scheduleWake_;
  std::thread scheduleThread_;
};

}  // namespace nelvik::service
