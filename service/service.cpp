#include "service/service.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "device/board_commands.h"
#include "device/net_link.h"
#include "device/settings.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/input_file.h"
#include "render/led_font.h"
#include "script/command_file.h"
#include "service/pictures.h"

namespace nelvik::service {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return text;
}

// The lines of a script's bytes, counted before any is made: bare line ends would cost a list
// entry a byte.
std::size_t lineCount(const std::string& b) {
  std::size_t lines = 0;
  for (std::size_t at = 0; at < b.size(); ++at) {
    const bool crOfCrLf = b[at] == '\r' && at + 1 < b.size() && b[at + 1] == '\n';
    if ((b[at] == '\n' || b[at] == '\r') && !crOfCrLf) ++lines;
  }
  return lines + (!b.empty() && b.back() != '\n' && b.back() != '\r');
}

Problem problem(Problem::Kind kind, std::string message) {
  return Problem{kind, std::move(message)};
}

// The kind of every line, as check names it.
std::vector<std::string> lineKinds(const std::vector<script::CommandLine>& lines) {
  std::vector<std::string> kinds;
  for (const script::CommandLine& line : lines) {
    const auto command = script::parseCommandLine(line);
    kinds.emplace_back(command ? script::kindName(command->kind) : "no kind");
  }
  return kinds;
}

std::optional<std::string> matches(const std::optional<std::string>& ifMatch,
                                   const std::optional<std::string>& tag) {
  if (!ifMatch) return tag ? std::optional<std::string>("needs") : std::nullopt;
  if (*ifMatch == "*") return tag ? std::nullopt : std::optional<std::string>("stale");
  if (!tag || *ifMatch != *tag) return "stale";
  return std::nullopt;
}

// The board as the upload engine takes it: its link opened on the job's thread, with the job's
// stop token.
device::Board boardOf(const ListedBoard& board) {
  if (!board.comport)
    return device::Board{board.text, board.target, [target = board.target](std::stop_token stop) {
                           return device::linkForTarget(target, stop);
                         }};
  device::Settings settings;
  device::loadSettings(settings);  // the port as nelvik.cfg names it now
  const int port = settings.portNumber;
  return device::Board{board.text, device::Target{},
                       [port](std::stop_token stop) { return device::linkForPort(port, stop); }};
}

}  // namespace

Service::Service() {
  // What the service knew when it last ended; an upload it did not see end was cut.
  const platform::InputFile file = platform::readInputFile(kStateFileName, 1 << 20);
  if (file.failure == platform::InputFailure::None) {
    const nlohmann::json state = nlohmann::json::parse(file.bytes, nullptr, false);
    // A state that does not read (values of the wrong kind included) is forgotten: the service
    // starts as on its first day rather than not at all.
    try {
      readState(state);
    } catch (const nlohmann::json::exception&) {
      slots_.clear();
    }
  }
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
  }
  thread_ = std::thread([this] { loop(); });
  scheduleThread_ = std::thread([this] { scheduleLoop(); });
}

void Service::readState(const nlohmann::json& state) {
  {
    if (state.is_object() && state.contains("boards") && state["boards"].is_object()) {
      for (const auto& [id, b] : state["boards"].items()) {
        if (!b.is_object()) continue;
        Record r;
        r.target = b.value("target", "");
        r.script = b.value("script", "");
        r.result = b.value("result", "");
        r.time = b.value("time", "");
        r.blocksSent = b.value("blocksSent", 0u);
        r.blocksToSend = b.value("blocksToSend", 0u);
        if (r.result == "running") r.result = "cut";
        Slot& slot = slots_[id];
        slot.inList = false;
        slot.record = r;
      }
    }
  }
}

Service::~Service() {
  stop();
}

void Service::refreshBoards() {
  std::vector<ListedBoard> listed = readBoards();
  for (auto& [id, slot] : slots_) slot.inList = false;
  order_.clear();
  for (ListedBoard& b : listed) {
    Slot& slot = slots_[b.id];
    slot.inList = true;
    slot.record.target = b.text;
    order_.push_back(b.id);
    slot.listed = std::move(b);
  }
}

std::vector<BoardView> Service::boards() {
  std::lock_guard lock(mutex_);
  refreshBoards();
  std::vector<std::string> ids = order_;
  for (const auto& [id, slot] : slots_)
    if (!slot.inList && (slot.run || slot.starting)) ids.push_back(id);
  std::vector<BoardView> out;
  for (const std::string& id : ids) {
    const Slot& s = slots_[id];
    BoardView v;
    v.id = id;
    v.target = s.record.target;
    v.ticked = s.inList && s.listed.ticked;
    v.listed = s.inList;
    v.script = s.record.script;
    v.result = s.record.result;
    v.time = s.record.time;
    v.blocksSent = s.record.blocksSent;
    v.blocksToSend = s.record.blocksToSend;
    v.job = s.runJob;
    if (s.waiting) v.waitingJob = s.waiting->id, v.waitingScript = s.waiting->script;
    if (s.starting || s.run) {
      v.state = s.progress.phase == RunPhase::Sending ? "sending" : "erasing";
      v.blocksSent = s.progress.blocksSent;
      v.blocksToSend = s.progress.blocksToSend;
    } else if (s.record.result.empty()) {
      v.state = "idle";
    } else {
      v.state = s.record.result == "done" || s.record.result == "sent" ? s.record.result : "failed";
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> Service::scripts() const {
  return listScripts();
}

ScriptRead Service::readScript(const std::string& name) {
  ScriptRead r;
  std::string why;
  const auto file = scriptFileName(name, &why);
  if (!file) return r.problem = problem(Problem::BadName, name + ": " + why), r;
  const platform::InputFile in = platform::readInputFile(*file, script::kMaxCommandFileBytes);
  if (in.failure == platform::InputFailure::Missing)
    return r.problem = problem(Problem::NotFound, *file + ": no such script"), r;
  if (in.failure != platform::InputFailure::None)
    return r.problem =
               problem(Problem::Failed, platform::describeInputFailure(*file, in, "script")),
           r;
  r.utf8 = platform::cp1257ToUtf8(in.bytes);
  r.tag = versionTag(in.bytes);
  return r;
}

ScriptSaved Service::saveScript(const std::string& name, const std::string& utf8,
                                const std::optional<std::string>& ifMatch) {
  ScriptSaved r;
  std::string why;
  const auto file = scriptFileName(name, &why);
  if (!file) return r.problem = problem(Problem::BadName, name + ": " + why), r;
  const std::optional<std::string> bytes = textToCodePage(utf8, &why);
  if (!bytes) return r.problem = problem(Problem::Unencodable, why), r;
  if (bytes->size() > script::kMaxCommandFileBytes)
    return r.problem = problem(Problem::TooLarge, "the script is too large"), r;
  if (lineCount(*bytes) > kMaxScriptLines)
    return r.problem = problem(Problem::TooLarge,
                               "more than " + std::to_string(kMaxScriptLines) + " lines"),
           r;
  const std::vector<script::CommandLine> lines = script::parseCommandFile(*bytes);
  std::lock_guard lock(files_);
  const platform::InputFile old = platform::readInputFile(*file, script::kMaxCommandFileBytes);
  if (old.failure != platform::InputFailure::None && old.failure != platform::InputFailure::Missing)
    return r.problem =
               problem(Problem::Failed, platform::describeInputFailure(*file, old, "script")),
           r;
  const std::optional<std::string> tag = old.failure == platform::InputFailure::None
                                             ? std::optional(versionTag(old.bytes))
                                             : std::nullopt;
  if (const auto refused = matches(ifMatch, tag))
    return r.problem = *refused == "needs"
                           ? problem(Problem::NeedsTag, *file + " exists: send If-Match")
                           : problem(Problem::Stale, *file + " has changed since it was read"),
           r;
  const platform::Result saved = platform::replaceFile(*file, *bytes);
  if (!saved.ok()) return r.problem = problem(Problem::Failed, saved.detail), r;
  r.created = !tag;
  r.tag = versionTag(*bytes);
  r.kinds = lineKinds(lines);
  return r;
}

Problem Service::deleteScript(const std::string& name, const std::optional<std::string>& ifMatch) {
  std::string why;
  const auto file = scriptFileName(name, &why);
  if (!file) return problem(Problem::BadName, name + ": " + why);
  std::lock_guard lock(files_);
  const platform::InputFile old = platform::readInputFile(*file, script::kMaxCommandFileBytes);
  if (old.failure == platform::InputFailure::Missing)
    return problem(Problem::NotFound, *file + ": no such script");
  if (old.failure != platform::InputFailure::None)
    return problem(Problem::Failed, platform::describeInputFailure(*file, old, "script"));
  if (const auto refused = matches(ifMatch, versionTag(old.bytes)))
    return *refused == "needs" ? problem(Problem::NeedsTag, *file + ": send If-Match")
                               : problem(Problem::Stale, *file + " has changed since it was read");
  std::error_code ec;
  if (!fs::remove(platform::filePath(*file), ec))
    return problem(Problem::Failed, *file + ": cannot remove: " + ec.message());
  return {};
}

Picture Service::previewGif(const std::string& name) {
  Picture p;
  std::string why;
  const auto file = scriptFileName(name, &why);
  if (!file) return p.problem = problem(Problem::BadName, name + ": " + why), p;
  const platform::InputFile in = platform::readInputFile(*file, script::kMaxCommandFileBytes);
  if (in.failure == platform::InputFailure::Missing)
    return p.problem = problem(Problem::NotFound, *file + ": no such script"), p;
  if (in.failure != platform::InputFailure::None || lineCount(in.bytes) > kMaxScriptLines)
    return p.problem = problem(Problem::Failed, *file + ": cannot be read as a script"), p;
  const std::string tag = versionTag(in.bytes);
  {
    std::lock_guard lock(gifs_);
    const auto made = madeGifs_.find(*file);
    if (made != madeGifs_.end() && made->second.tag == tag) return made->second;
  }
  const std::optional<std::string> gif =
      service::previewGif(script::parseCommandFile(in.bytes), why);
  if (!gif) return p.problem = problem(Problem::BadRequest, *file + ": " + why), p;
  p.bytes = *gif;
  p.tag = tag;
  std::lock_guard lock(gifs_);
  if (madeGifs_.size() >= 16) madeGifs_.clear();  // a few scripts' pictures at most
  madeGifs_[*file] = p;
  return p;
}

Picture Service::frames(const std::string& utf8) {
  Picture p;
  std::string why;
  const std::optional<std::string> bytes = textToCodePage(utf8, &why);
  if (!bytes) return p.problem = problem(Problem::Unencodable, why), p;
  if (lineCount(*bytes) > kMaxScriptLines)
    return p.problem = problem(Problem::TooLarge, "too many lines"), p;
  const std::vector<script::CommandLine> lines = script::parseCommandFile(*bytes);
  const std::optional<std::string> compact = compactFrames(lines, why);
  if (!compact) return p.problem = problem(Problem::BadRequest, why), p;
  p.bytes = *compact;
  p.tag = versionTag(*bytes);
  return p;
}

Queued Service::show(const std::string& name, const std::vector<std::string>& boards) {
  std::string why;
  const auto file = scriptFileName(name, &why);
  if (!file) return Queued{problem(Problem::BadName, name + ": " + why), {}};
  script::CommandFileRead read = script::readCommandFileChecked(*file);
  if (!read.lines) {
    const bool missing = read.file.failure == platform::InputFailure::Missing;
    return Queued{problem(missing ? Problem::NotFound : Problem::Failed,
                          missing ? *file + ": no such script" : read.message),
                  {}};
  }
  return queue(*file, std::move(*read.lines), boards);
}

Queued Service::message(const std::string& utf8, const std::string& font,
                        const std::vector<std::string>& boards, int seconds) {
  std::string why;
  if (utf8.empty()) return Queued{problem(Problem::BadRequest, "no text"), {}};
  if (utf8.find_first_of("\r\n") != std::string::npos)
    return Queued{problem(Problem::BadRequest, "a message is one line"), {}};
  const std::optional<std::string> text = textToCodePage(utf8, &why);
  if (!text) return Queued{problem(Problem::Unencodable, why), {}};
  std::string fontFile;
  if (font.empty()) {
    const std::vector<std::string> fonts = render::listFonts(".");
    if (!fonts.empty()) fontFile = fonts.front();
  } else {
    const std::optional<std::string> named = textToCodePage(font, &why);
    if (!named) return Queued{problem(Problem::Unencodable, "font: " + why), {}};
    if (const char* bad = platform::whyNotBareName(*named))
      return Queued{problem(Problem::BadName, font + ": " + bad), {}};
    if (!fs::is_regular_file(platform::filePath(platform::fileNameOfText(*named))))
      return Queued{problem(Problem::NotFound, font + ": no such font"), {}};
    fontFile = *named;
  }
  script::DisplayCommand line;
  line.kind = script::CommandKind::StaticText;
  line.text = text->substr(0, 3999);  // what the panel's text field holds
  line.seconds = std::clamp(seconds, 1, 99);
  line.effect = 0;
  line.fontFile = fontFile;
  return queue("message: " + utf8, {script::formatCommandLine(line)}, boards);
}

Queued Service::queue(const std::string& script, std::vector<script::CommandLine> lines,
                      const std::vector<std::string>& boards) {
  Queued q;
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
    std::vector<std::string> ids;
    if (boards.empty()) {
      for (const std::string& id : order_)
        if (slots_[id].listed.ticked) ids.push_back(id);
      if (ids.empty()) return Queued{problem(Problem::BadRequest, "no board is ticked"), {}};
    } else {
      for (const std::string& id : boards) {
        const auto at = slots_.find(id);
        if (at == slots_.end() || !at->second.inList)
          return Queued{problem(Problem::NotFound, id + ": no such board"), {}};
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
    }
    for (const std::string& id : ids) {
      Slot& slot = slots_[id];
      Ticket t;
      t.board = id;
      t.job = nextJob_++;
      if (slot.waiting) {
        t.replaced = slot.waiting->id;
        setJobState(t.replaced, "replaced");
      }
      t.waiting = slot.run || slot.starting;
      slot.waiting = Job{t.job, script, lines};
      slot.byHand = true;  // scheduleTick clears it for the requests that are its own
      setJobState(t.job, "waiting");
      q.jobs.push_back(t);
    }
    ++changes_;
  }
  changed_.notify_all();
  wake_.notify_all();
  return q;
}

Problem Service::dropWaiting(const std::string& board, std::uint64_t& dropped) {
  dropped = 0;
  {
    std::lock_guard lock(mutex_);
    const auto at = slots_.find(board);
    if (at == slots_.end()) return problem(Problem::NotFound, board + ": no such board");
    if (!at->second.waiting) return {};
    dropped = at->second.waiting->id;
    setJobState(dropped, "dropped");
    at->second.waiting.reset();
    ++changes_;
  }
  changed_.notify_all();
  return {};
}

std::string Service::jobState(std::uint64_t job) {
  std::lock_guard lock(mutex_);
  const auto at = jobs_.find(job);
  return at == jobs_.end() ? std::string() : at->second;
}

void Service::setJobState(std::uint64_t job, const char* state) {
  jobs_[job] = state;
  while (jobs_.size() > 1000) jobs_.erase(jobs_.begin());  // the oldest jobs are forgotten
}

std::uint64_t Service::changes() {
  std::lock_guard lock(mutex_);
  return changes_;
}

std::uint64_t Service::waitForChange(std::uint64_t seen, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return changes_ != seen || stopping_; });
  return changes_;
}

std::map<std::string, BoardCounts> Service::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

// With mutex_ held: the slot's upload has ended (or was cut by stop()).
void Service::finish(Slot& slot, const std::string& id) {
  const RunProgress p = runProgress(*slot.run);
  slot.run.reset();
  BoardCounts& c = counts_[id];
  c.bytesSent += p.bytesSent;
  c.seconds += std::chrono::duration<double>(Clock::now() - slot.began).count();
  const char* state = "failed";
  if (p.end == RunEnd::Done) {
    slot.record.result = "done", state = "done", ++c.done;
  } else if (p.end == RunEnd::Sent) {
    // Sent, not confirmed (a raw tcp:// server): neither done nor failed.
    slot.record.result = "sent", state = "sent";
  } else if (p.end == RunEnd::Cut) {
    slot.record.result = "cut", state = "cut", ++c.failed;
  } else {
    slot.record.result = "failed: " + p.detail, ++c.failed;
  }
  slot.record.blocksSent = p.blocksSent;
  slot.record.blocksToSend = p.blocksToSend;
  setJobState(slot.runJob, state);
  slot.runJob = 0;
  slot.progress = RunProgress{};
}

void Service::saveState() {
  nlohmann::json boards = nlohmann::json::object();
  for (const auto& [id, s] : slots_) {
    if (s.record.script.empty()) continue;
    boards[id] = {{"target", s.record.target},         {"script", s.record.script},
                  {"result", s.record.result},         {"time", s.record.time},
                  {"blocksSent", s.record.blocksSent}, {"blocksToSend", s.record.blocksToSend}};
  }
  const nlohmann::json state = {{"boards", boards}};
  // A state that cannot be written costs only what a restart knows; the uploads go on.
  platform::replaceFile(kStateFileName, state.dump(2) + "\n");
}

void Service::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    bool dirty = false, changed = false;
    for (auto& [id, slot] : slots_) {
      if (!slot.run) continue;
      const RunProgress p = runProgress(*slot.run);
      if (p.phase == RunPhase::Ended) {
        finish(slot, id);
        dirty = changed = true;
      } else if (p.phase != slot.progress.phase || p.blocksSent != slot.progress.blocksSent) {
        slot.progress = p;
        changed = true;
      }
    }
    if (stopping_) {
      for (auto& [id, slot] : slots_) {
        if (slot.waiting) setJobState(slot.waiting->id, "dropped"), slot.waiting.reset();
        if (!slot.run) continue;
        stopBoardRun(*slot.run);  // the block under way is finished
        finish(slot, id);         // "cut", unless its last block had just gone
        dirty = true;
      }
      if (dirty) saveState();
      ++changes_;
      changed_.notify_all();
      return;
    }
    // Start the jobs of the boards that are free, one at a time, outside the lock: compiling
    // takes a while and the requests go on meanwhile.
    for (auto& [id, slot] : slots_) {
      if (slot.run || slot.starting || !slot.waiting) continue;
      Job job = std::move(*slot.waiting);
      slot.waiting.reset();
      slot.starting = true;
      slot.runJob = job.id;
      slot.progress = RunProgress{};
      slot.record.script = job.script;
      slot.record.result = "running";
      slot.record.time = utcNow();
      slot.record.blocksSent = slot.record.blocksToSend = 0;
      slot.began = Clock::now();
      setJobState(job.id, "running");
      ++counts_[id].started;
      saveState();
      const ListedBoard board = slot.listed;
      ++changes_;
      changed_.notify_all();
      lock.unlock();
      std::string why;
      BoardRunPtr run = startBoardRun(engine_, boardOf(board), job.lines, why);
      lock.lock();
      // The slot is still there: slots are never erased.
      slot.starting = false;
      if (run) {
        slot.run = std::move(run);
      } else {
        slot.record.result = "failed: " + why;
        setJobState(job.id, "failed");
        ++counts_[id].failed;
        slot.runJob = 0;
        dirty = true;
      }
      changed = true;
    }
    if (dirty) saveState();
    if (changed) {
      ++changes_;
      changed_.notify_all();
    }
    const bool running =
        std::any_of(slots_.begin(), slots_.end(), [](const auto& s) { return bool(s.second.run); });
    // While an upload runs its progress is read ten times a second; idle, nothing wakes the
    // thread but a request or the stop.
    const auto pending = [this] {
      if (stopping_) return true;
      return std::any_of(slots_.begin(), slots_.end(), [](const auto& s) {
        return s.second.waiting && !s.second.run && !s.second.starting;
      });
    };
    if (running)
      wake_.wait_for(lock, std::chrono::milliseconds(100), pending);
    else
      wake_.wait(lock, pending);
  }
}

bool Service::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void Service::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  changed_.notify_all();
  scheduleWake_.notify_all();
  if (scheduleThread_.joinable()) scheduleThread_.join();
  if (thread_.joinable()) thread_.join();
}

void Service::scheduleLoop() {
  while (!stopping()) {
    scheduleTick();
    std::unique_lock lock(mutex_);
    scheduleWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
  }
}

void Service::scheduleTick() {
  std::lock_guard scheduling(scheduling_);
  const platform::LocalTime time = scheduleClock()();
  const Moment now = momentOf(time);
  std::vector<ScheduledBoard> boards;
  std::map<std::string, ListedBoard> free;  // boards no upload holds, for the clock packet
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
    for (const std::string& id : order_) {
      const Slot& slot = slots_[id];
      boards.push_back({id, slot.listed.ticked});
      if (!slot.run && !slot.starting && !slot.waiting) free[id] = slot.listed;
    }
  }
  const platform::InputFile file = platform::readInputFile(kScheduleFileName, 1 << 16);
  std::string bytes;
  if (file.failure == platform::InputFailure::None) {
    bytes = file.bytes;
  } else if (file.failure != platform::InputFailure::Missing) {
    bytes = scheduleBytes_.value_or("");  // kept as it was until the file can be read
  }
  ScheduleActions actions;
  if (bytes != scheduleBytes_) {
    Schedule next = readSchedule(bytes);
    for (const std::string& p : next.problems)
      std::fprintf(stderr, "schedule: %s: %s: left out\n", kScheduleFileName, p.c_str());
    actions = keeper_.replace(std::move(next), now, boards);
    scheduleBytes_ = bytes;
  }
  ScheduleActions ticked = keeper_.tick(now, boards);
  actions.loads.insert(actions.loads.end(), ticked.loads.begin(), ticked.loads.end());
  for (const ScheduleLoad& load : actions.loads) {
    const Queued q = show(load.script, {load.board});
    if (q.problem.ok()) {
      {
        std::lock_guard lock(mutex_);
        slots_[load.board].byHand = false;  // the schedule's own request
      }
      std::fprintf(stderr, "schedule: %s: %s (%s): job %llu\n", load.board.c_str(),
                   load.script.c_str(), load.why.c_str(),
                   static_cast<unsigned long long>(q.jobs.front().job));
    } else {
      std::fprintf(stderr, "schedule: %s: %s (%s): refused: %s\n", load.board.c_str(),
                   load.script.c_str(), load.why.c_str(), q.problem.message.c_str());
    }
  }
  if (ticked.clock)
    for (const ScheduledBoard& b : boards)
      if (b.ticked && std::find(clockDue_.begin(), clockDue_.end(), b.id) == clockDue_.end())
        clockDue_.push_back(b.id);
  // The clock packet waits for a board's upload to end: it never lands between two blocks.
  for (auto due = clockDue_.begin(); due != clockDue_.end();) {
    const auto board = free.find(*due);
    if (board == free.end()) {
      ++due;
      continue;
    }
    // A job of the engine like every send to a board; this thread is the schedule's own, so it
    // may wait for the one packet (the link's limits bound it).
    const device::JobId job = engine_.startCommand(
        boardOf(board->second),
        [time](const device::Link& link) { return device::sendClock(time, link); });
    engine_.waitEnded(job, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    const std::optional<device::JobSnapshot> done = engine_.snapshot(job);
    engine_.release(job);
    const platform::SendResult sent = done ? done->sent : platform::SendResult{};
    std::fprintf(stderr, "schedule: %s: clock: %s\n", due->c_str(),
                 sent.ok() ? "sent" : ("not sent: " + sent.detail).c_str());
    due = clockDue_.erase(due);
  }
}

ScheduleView Service::schedule() {
  std::vector<ScheduledBoard> boards;
  std::set<std::string> byHand;
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
    for (const std::string& id : order_) {
      boards.push_back({id, slots_[id].listed.ticked});
      if (slots_[id].byHand) byHand.insert(id);
    }
  }
  std::lock_guard scheduling(scheduling_);
  const Schedule& s = keeper_.schedule();
  const platform::LocalTime clock = scheduleClock()();
  const Moment now = momentOf(clock);
  ScheduleView v;
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, ":%02d", std::min(clock.second, 59));
  v.now = momentText(now) + seconds;
  v.problems = s.problems;
  for (int c : s.clocks) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", c / 60, c % 60);
    v.clocks.emplace_back(text);
  }
  const auto ruleName = [&s](const Pick& p) -> std::string {
    if (p.rule == kDefault) return "line " + std::to_string(s.defaultLine) + " (default)";
    if (p.rule == kNothing) return "";
    return "line " + std::to_string(s.rules[std::size_t(p.rule)].line);
  };
  for (const ScheduledBoard& b : boards) {
    BoardSchedule bs;
    bs.id = b.id;
    const Pick p = pickAt(s, b.id, b.ticked, now);
    bs.rule = ruleName(p);
    bs.script = p.script;
    bs.byHand = byHand.count(b.id) > 0;
    if (const auto next = nextChange(s, b.id, b.ticked, now, Moment{now.day + 366, 0})) {
      bs.next = momentText(*next);
      bs.nextScript = pickAt(s, b.id, b.ticked, *next).script;
    }
    v.boards.push_back(std::move(bs));
  }
  return v;
}

}  // namespace nelvik::service
