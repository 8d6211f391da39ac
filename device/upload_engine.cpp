#include "device/upload_engine.h"

#include <utility>

#include "device/upload_engine_testing.h"
#include "platform/line.h"

namespace nelvik::device {

Board boardWithLink(std::string name, Link link) {
  return Board{std::move(name), Target{},
               [link = std::move(link)](std::stop_token) { return link; }};
}

// ---- Clocks ----------------------------------------------------------------------------------

namespace {

class RealTicks final : public Ticks {
 public:
  bool next(std::stop_token stop) override {
    // The first tick comes one period after the first wait (after the erase packet), however
    // long the link took to open.
    if (!started_) next_ = std::chrono::steady_clock::now();
    started_ = true;
    next_ += kTickPeriod;
    const auto now = std::chrono::steady_clock::now();
    if (next_ <= now) next_ = now;
    return platform::sleepUntil(next_, stop);
  }

 private:
  std::chrono::steady_clock::time_point next_;
  bool started_ = false;
};

class RealClock final : public UploadClock {
 public:
  std::unique_ptr<Ticks> start() override { return std::make_unique<RealTicks>(); }
};

}  // namespace

std::shared_ptr<UploadClock> realClock() {
  return std::make_shared<RealClock>();
}

struct ManualClock::Source final : Ticks {
  ManualClock& clock;
  std::uint64_t tick;    // the tick this job waits for (under clock.mutex_)
  bool waiting = false;  // in `next` (under clock.mutex_)

  Source(ManualClock& c, std::uint64_t now) : clock(c), tick(now) {}
  ~Source() override {
    {
      std::lock_guard<std::mutex> hold(clock.mutex_);
      clock.sources_.erase(this);
    }
    clock.changed_.notify_all();
  }
  bool next(std::stop_token stop) override {
    std::unique_lock<std::mutex> lock(clock.mutex_);
    ++tick;
    waiting = true;
    clock.changed_.notify_all();
    clock.changed_.wait(lock, stop, [&] { return clock.now_ >= tick; });
    waiting = false;
    return !stop.stop_requested();
  }
};

std::unique_ptr<Ticks> ManualClock::start() {
  std::lock_guard<std::mutex> hold(mutex_);
  auto source = std::make_unique<Source>(*this, now_);
  sources_.insert(source.get());
  return source;
}

bool ManualClock::settled() const {
  for (const Source* s : sources_)
    if (!s->waiting || s->tick <= now_) return false;
  return true;
}

bool ManualClock::advance(std::uint64_t ticks, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> lock(mutex_);
  // One tick at a time, so that jobs on different clocks of their own stay in step.
  for (std::uint64_t i = 0; i < ticks; ++i) {
    if (!changed_.wait_until(lock, until, [&] { return settled(); })) return false;
    ++now_;
    changed_.notify_all();
  }
  return changed_.wait_until(lock, until, [&] { return settled(); });
}

// ---- Jobs ------------------------------------------------------------------------------------

struct UploadEngine::Job {
  UploadEngine& engine;
  Board board;
  std::shared_ptr<const PreparedUpload> prepared;            // an upload
  std::function<platform::SendResult(const Link&)> command;  // a board command
  JobListener listener;
  std::unique_ptr<Ticks> ticks;
  JobSnapshot snapshot;   // under engine.mutex_
  bool released = false;  // under engine.mutex_
  std::jthread thread;

  Job(UploadEngine& e, JobId id, Board b) : engine(e), board(std::move(b)) {
    snapshot.id = id;
    snapshot.name = board.name;
  }

  JobSnapshot published;  // the last one told (job thread only)

  static bool same(const JobSnapshot& a, const JobSnapshot& b) {
    return a.phase == b.phase && a.eraseTicks == b.eraseTicks && a.outcome.end == b.outcome.end &&
           a.outcome.blocksSent == b.outcome.blocksSent &&
           a.outcome.blocksToSend == b.outcome.blocksToSend &&
           a.outcome.header.kind == b.outcome.header.kind && a.sent.kind == b.sent.kind &&
           a.stopped == b.stopped && a.ended == b.ended;
  }

  // Tells the listener, then copies `next` into the snapshot: one who waits for the job's end
  // (waitEnded) finds the listener done with it. A snapshot like the last one is not told again.
  void publish(const JobSnapshot& next) {
    if (same(next, published) && next.outcome.result.kind == published.outcome.result.kind) return;
    published = next;
    if (listener) listener(next);
    {
      std::lock_guard<std::mutex> hold(engine.mutex_);
      snapshot = next;
    }
    engine.changed_.notify_all();
  }

  void run(std::stop_token stop) {
    JobSnapshot state;
    {
      std::lock_guard<std::mutex> hold(engine.mutex_);
      state = snapshot;
    }
    if (prepared)
      runUpload(stop, state);
    else
      runCommand(stop, state);
    state.ended = true;
    publish(state);
    ticks.reset();  // last: a test clock counts the job as running until here
  }

  void runCommand(std::stop_token stop, JobSnapshot& state) {
    state.kind = JobKind::Command;
    const Link link = board.open(stop);
    if (stop.stop_requested()) {
      state.stopped = true;
      state.sent = {platform::ResultKind::Stopped, board.name};  // never "sent" when it was not
      return;
    }
    state.sent = command(link);
    state.stopped = state.sent.kind == platform::ResultKind::Stopped;
  }

  // The machine's view: every step it reports (an erase tick, a block, the phase, the end)
  // becomes a snapshot at once, so a send that then holds leaves the views a true picture.
  struct JobView final : UploadView {
    Job& job;
    const Upload& upload;
    JobSnapshot& state;
    JobView(Job& j, const Upload& u, JobSnapshot& s) : job(j), upload(u), state(s) {}
    void step() {
      job.copyMachine(upload, state);
      job.publish(state);
    }
    void showStatus(UploadStatus) override { step(); }
    void setProgressRange(int) override {}
    void stepProgress() override { step(); }
    void headerLost(const platform::Result&) override {}
    void finished(const UploadOutcome&) override { step(); }
  };

  void copyMachine(const Upload& upload, JobSnapshot& state) {
    state.phase = upload.phase;
    state.outcome = upload.outcome;
    if (upload.phase == UploadPhase::Erasing) state.eraseTicks = upload.eraseTicks;
    if (upload.phase == UploadPhase::Sending || upload.outcome.blocksToSend > 0)
      state.eraseTicks = kEraseTicks;
  }

  void runUpload(std::stop_token stop, JobSnapshot& state) {
    state.kind = JobKind::Upload;
    const Link link = board.open(stop);
    if (stop.stop_requested()) {
      state.stopped = true;
      return;
    }
    Upload upload;
    resetUpload(upload);
    JobView view(*this, upload, state);
    const PreparedContext context{*prepared, link, view};
    press(upload, context);
    copyMachine(upload, state);
    publish(state);
    UploadPhase before = upload.phase;
    while (upload.phase != UploadPhase::Idle && ticks->next(stop)) {
      before = upload.phase;
      tick(upload, context);
    }
    copyMachine(upload, state);
    // Stopped on the way, at a wait of ours (the machine is still in its phase) or inside the
    // link (its send gave up with Stopped): no failure, but how far it came and the phase it
    // stopped in.
    if (upload.outcome.result.kind == platform::ResultKind::Stopped) {
      state.stopped = true;
      state.phase = upload.outcome.end == UploadEnd::PortRefused   ? UploadPhase::Idle
                    : upload.outcome.end == UploadEnd::EraseFailed ? UploadPhase::Erasing
                    : upload.outcome.end == UploadEnd::BlockFailed ? UploadPhase::Sending
                                                                   : before;
      state.outcome.end = UploadEnd::None;
      state.outcome.result = {};
    } else if (upload.phase != UploadPhase::Idle) {
      state.stopped = true;
    }
    resetUpload(upload);  // gives the port back
  }
};

UploadEngine::UploadEngine(std::shared_ptr<UploadClock> clock) : clock_(std::move(clock)) {}

UploadEngine::~UploadEngine() {
  std::map<JobId, std::shared_ptr<Job>> jobs;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& [id, job] : jobs) job->thread.request_stop();
  for (auto& [id, job] : jobs)
    if (job->thread.joinable()) job->thread.join();
}

void UploadEngine::startJob(const std::shared_ptr<Job>& job) {
  job->ticks = clock_->start();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    reapEnded();
    jobs_[job->snapshot.id] = job;
  }
  Job* j = job.get();
  job->thread = std::jthread([j](std::stop_token stop) { j->run(stop); });
}

JobId UploadEngine::startUpload(Board board, std::shared_ptr<const PreparedUpload> prepared,
                                JobListener listener) {
  JobId id;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    id = nextId_++;
  }
  auto job = std::make_shared<Job>(*this, id, std::move(board));
  job->prepared = std::move(prepared);
  job->snapshot.kind = JobKind::Upload;
  job->listener = std::move(listener);
  startJob(job);
  return id;
}

JobId UploadEngine::startCommand(Board board, std::function<platform::SendResult(const Link&)> send,
                                 JobListener listener) {
  JobId id;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    id = nextId_++;
  }
  auto job = std::make_shared<Job>(*this, id, std::move(board));
  job->command = std::move(send);
  job->snapshot.kind = JobKind::Command;
  job->listener = std::move(listener);
  startJob(job);
  return id;
}

std::optional<JobSnapshot> UploadEngine::snapshot(JobId id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end() || found->second->released) return std::nullopt;
  return found->second->snapshot;
}

void UploadEngine::stop(JobId id) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = jobs_.find(id);
  if (found != jobs_.end()) found->second->thread.request_stop();
}

void UploadEngine::release(JobId id, bool stop) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return;
  if (stop) found->second->thread.request_stop();
  found->second->released = true;
  reapEnded();
}

bool UploadEngine::waitEnded(JobId id, std::chrono::steady_clock::time_point until) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, until, [&] {
    const auto found = jobs_.find(id);
    return found == jobs_.end() || found->second->snapshot.ended;
  });
}

void UploadEngine::reapEnded() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    Job& job = *it->second;
    if (job.released && job.snapshot.ended) {
      // Its run has published its end and returns without touching the engine again; the
      // join only waits for the thread to leave that return.
      job.thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace nelvik::device
