// The one upload engine behind every view: the command-line tool, the desktop program's upload
// and board dialogs, and later the service. Each job is one board: an upload (the one upload
// machine of device/upload.h at its 10 ms tick) or a board command (one packet). Every job runs
// on a thread the engine owns; the views start jobs, read snapshots or take events, and stop
// them, and never wait for a board themselves.
//
// What crosses a thread: a job gets its board (a name, a target and a way to open its link
// with the job's stop token) and, for an upload, the one encode of the sequence shared
// read-only by every board (std::shared_ptr<const PreparedUpload>). Nothing a view writes is
// read by a job, and a job's state reaches the views only through snapshots and events.
//
// Stopping: `stop` returns at once. The job notices at its next wait (the link's waits with
// the stop token, the erase pause, the pause between two blocks) and ends within 100 ms; a
// board stopped mid-way keeps what it received. The port or target is free again once the job
// has ended. The engine's destructor stops every job and joins its thread (only at exit).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "device/command_packet.h"
#include "device/link.h"
#include "device/target.h"
#include "device/upload.h"

namespace nelvik::device {

// A board to send to: its name for the views (the target's text), where it is, and how to open
// its link. `open` runs on the job's thread with the job's stop token: every wait inside the
// link it makes ends soon after a stop.
struct Board {
  std::string name;
  Target target;
  std::function<Link(std::stop_token)> open;
};

// A board that always sends through `link` (a link made beforehand, e.g. by a test).
Board boardWithLink(std::string name, Link link);

// ---- The clock -------------------------------------------------------------------------------

// One job's ticks. `next` waits for the next tick and is true then; false once `stop` has been
// requested (within a few milliseconds of the request).
class Ticks {
 public:
  virtual ~Ticks() = default;
  virtual bool next(std::stop_token stop) = 0;
};

// Where the jobs' ticks come from. `start` runs on the thread that starts the job.
class UploadClock {
 public:
  virtual ~UploadClock() = default;
  virtual std::unique_ptr<Ticks> start() = 0;
};

// Real time: a tick every kTickPeriod from the job's first wait (right after the erase packet); a
// tick that falls behind (a block takes ~49 ms on the line) is not made up for, so ticks never pile
// up.
std::shared_ptr<UploadClock> realClock();

// ---- Jobs ------------------------------------------------------------------------------------

using JobId = std::uint64_t;

enum class JobKind { Upload, Command };

// One job as the views see it.
struct JobSnapshot {
  JobId id = 0;
  JobKind kind = JobKind::Upload;
  std::string name;  // the board's
  // Upload: the machine's phase; after a stop, the phase it was stopped in.
  UploadPhase phase = UploadPhase::Idle;
  std::uint32_t eraseTicks = 0;  // ticks of the erase pause, 0..kEraseTicks
  UploadOutcome outcome;         // blocks sent and to send; how it ended (None while under way)
  // Command: the send's result once it has been made (Stopped when a stop came first).
  platform::SendResult sent;
  bool stopped = false;  // stop ended it before it was done
  bool ended = false;    // its thread is done with the board: the port or target is free

  // The board has the erase packet: its old video is gone, whatever comes next.
  bool erased() const { return phase != UploadPhase::Idle || outcome.blocksSent > 0; }
};

// Called on the job's thread with every change of its snapshot, just before the snapshot
// shows it: keep it short, and never call the engine from it.
using JobListener = std::function<void(const JobSnapshot&)>;

// The engine. Every member function may be called from any thread; none waits for a board.
class UploadEngine {
 public:
  explicit UploadEngine(std::shared_ptr<UploadClock> clock = realClock());
  ~UploadEngine();
  UploadEngine(const UploadEngine&) = delete;
  UploadEngine& operator=(const UploadEngine&) = delete;

  // Starts the upload of `prepared` to `board`.
  JobId startUpload(Board board, std::shared_ptr<const PreparedUpload> prepared,
                    JobListener listener = {});
  // Starts a board command: `send` runs once with the board's link (it claims the port, as
  // device/board_commands.h does).
  JobId startCommand(Board board, std::function<platform::SendResult(const Link&)> send,
                     JobListener listener = {});

  // The job's snapshot; nothing for an id the engine does not know (or has forgotten).
  std::optional<JobSnapshot> snapshot(JobId id) const;
  // Asks the job to stop; returns at once.
  void stop(JobId id);
  // The view is done with the job: it is stopped (unless `stop` is false: it then goes on to its
  // end in the background) and forgotten once it has ended.
  void release(JobId id, bool stop = true);
  // Waits until the job has ended, or `until`; true when it has ended. For views whose whole
  // work is the job (the command-line tool) and tests: a window never calls it.
  bool waitEnded(JobId id, std::chrono::steady_clock::time_point until) const;

 private:
  struct Job;
  void startJob(const std::shared_ptr<Job>& job);
  void reapEnded();  // joins and forgets released jobs that have ended (under mutex_)

  std::shared_ptr<UploadClock> clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<JobId, std::shared_ptr<Job>> jobs_;
  JobId nextId_ = 1;
};

}  // namespace nelvik::device
