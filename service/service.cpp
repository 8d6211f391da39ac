/*
 * Runs the board service: each board has a slot holding its last load, at most one waiting job, a
 * running upload and, after a message, the way back to the script it replaced. Requests (show,
 * message, reload) go through queue() under mutex_, where a new job replaces any job still
 * waiting. The worker thread (loop) starts waiting jobs on free boards, follows their progress and
 * loads the ways back that fall due. The schedule thread ticks about once a second, turning the
 * schedule file into loads and clock packets. Slots are written to kStateFileName after each
 * change; clients wait on the changes_ counter.
 */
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
#include "service/compile.h"
#include "service/pictures.h"

namespace nelvik::service {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whole seconds of the system clock as UTC text "YYYY-MM-DDTHH:MM:SSZ": the day is floored out of
// the instant and the remainder is split into hours, minutes and seconds.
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
  // A CR directly before an LF is skipped, so CRLF counts once, at its LF; a lone CR or LF counts
  // one line each.
  std::size_t lines = 0;
  for (std::size_t at = 0; at < b.size(); ++at) {
    const bool crOfCrLf = b[at] == '\r' && at + 1 < b.size() && b[at + 1] == '\n';
    if ((b[at] == '\n' || b[at] == '\r') && !crOfCrLf) ++lines;
  }
  // A last line without a line end counts too: "a\r\nb" gives 1 + 1 = 2, "a\r" gives 1, and empty
  // bytes give 0.
  return lines + (!b.empty() && b.back() != '\n' && b.back() != '\r');
}

Problem problem(Problem::Kind kind, std::string message) {
  return Problem{kind, std::move(message)};
}

// The kind of every line, as check names it.
std::vector<std::string> lineKinds(const std::vector<script::CommandLine>& lines) {
  // One entry per line, in file order, so a client can match each kind to its line; a line that
  // does not parse gets "no kind".
  std::vector<std::string> kinds;
  for (const script::CommandLine& line : lines) {
    const auto command = script::parseCommandLine(line);
    kinds.emplace_back(command ? script::kindName(command->kind) : "no kind");
  }
  return kinds;
}

// Empty result: the write may go ahead. "needs": the file exists but no If-Match came. "stale":
// "*" was sent for a file that does not exist, or the tag differs from the file's, or the file is
// gone. No If-Match on a missing file allows creating it.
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
  // A board reached by target gets a link for that target, with the target captured by value so
  // the lambda outlives the listed entry.
  if (!board.comport)
    return device::Board{board.text, board.target, [target = board.target](std::stop_token stop) {
                           return device::linkForTarget(target, stop);
                         }};
  // The comport board reads the settings on each call, so a port changed in the settings applies
  // to the next upload without a restart.
  device::Settings settings;
  device::loadSettings(settings);  // the port as nelvik.cfg names it now
  const int port = settings.portNumber;
  return device::Board{board.text, device::Target{},
                       [port](std::stop_token stop) { return device::linkForPort(port, stop); }};
}

// Moments as a single count of minutes, so they can be stored and compared: day 2, minute 90 gives
// 2 * 1440 + 90 = 2970, which momentOfMinutes turns back into day 2, minute 90 for non-negative
// counts.
std::int64_t minutesOf(Moment m) {
  return m.day * 24 * 60 + m.minute;
}
Moment momentOfMinutes(std::int64_t minutes) {
  return Moment{minutes / (24 * 60), int(minutes % (24 * 60))};
}

// The local minute now, as the schedule reads the clock.
std::int64_t localMinute() {
  // The stamp a show by hand keeps in byHandAt, on the same clock the schedule reads, so
  // scheduleTick can compare it with the schedule's boundaries.
  return minutesOf(momentOf(scheduleClock()()));
}

// A stored kind name wins; otherwise the script name decides, so "message: hello" reads back as a
// message and "open.txt" as a script.
LoadKind kindNamed(const std::string& name, const std::string& script) {
  if (name == "script") return LoadKind::Script;
  if (name == "message") return LoadKind::Message;
  // A state file from before kinds were kept: a message's script says so.
  if (script.empty()) return LoadKind::None;
  return script.rfind("message: ", 0) == 0 ? LoadKind::Message : LoadKind::Script;
}

}  // namespace

// None yields an empty string, which saveState stores as kind "" and kindNamed later resolves from
// the script name.
const char* kindName(LoadKind kind) {
  switch (kind) {
    case LoadKind::Script:
      return "script";
    case LoadKind::Message:
      return "message";
    case LoadKind::None:
      break;
  }
  return "";
}

// Absent values become JSON null rather than zero or empty: the kind None, a job of 0, a
// waitingJob of 0 (then the whole "waiting" object is null) and an empty returnTo.
nlohmann::json toJson(const BoardState& b) {
  using json = nlohmann::json;
  return {{"id", b.id},
          {"target", b.target},
          {"ticked", b.ticked},
          {"listed", b.listed},
          {"state", b.state},
          {"blocksSent", b.blocksSent},
          {"blocksToSend", b.blocksToSend},
          {"script", b.script},
          {"kind", b.kind == LoadKind::None ? json(nullptr) : json(kindName(b.kind))},
          {"result", b.result},
          {"time", b.time},
          {"job", b.job ? json(b.job) : json(nullptr)},
          {"waiting",
           b.waitingJob ? json{{"job", b.waitingJob}, {"script", b.waitingScript}} : json(nullptr)},
          {"returnTo", b.returnTo.empty() ? json(nullptr) : json(b.returnTo)}};
}

// The saved state is read before either thread starts, so readState touches slots_ without the
// lock; the threads start last, once the slots exist.
Service::Service() {
  // What the service knew when it last ended; an upload it did not see end was cut.
  const platform::InputFile file = platform::readInputFile(kStateFileName, 1 << 20);
  // A missing or unreadable state file leaves the slots empty and the job numbers at their initial
  // value.
  if (file.failure == platform::InputFailure::None) {
    // Parsing with exceptions off turns bad JSON into a discarded value, which is no object, so
    // readState takes nothing from it.
    const nlohmann::json state = nlohmann::json::parse(file.bytes, nullptr, false);
    // A state that does not read (values of the wrong kind included) is forgotten: the service
    // starts as on its first day rather than not at all.
    try {
      readState(state);
    } catch (const nlohmann::json::exception&) {
      // A partly read state is dropped whole, so no board keeps half a record.
      slots_.clear();
    }
  }
  {
    // refreshBoards works on slots_ and order_, which the rule of this class keeps under mutex_
    // even here.
    std::lock_guard lock(mutex_);
    refreshBoards();
  }
  thread_ = std::thread([this] { loop(); });
  scheduleThread_ = std::thread([this] { scheduleLoop(); });
}

// get<>() throws on a value of the wrong JSON type (a string as nextJob or byHandAt, say); the
// constructor catches it.
void Service::readState(const nlohmann::json& state) {
  {
    // Job numbers go on from where the last run left them: a client holding one never sees it
    // name another job.
    if (state.is_object() && state.contains("nextJob"))
      nextJob_ = std::max<std::uint64_t>(1, state["nextJob"].get<std::uint64_t>());
    // Each saved board becomes a slot marked not in the list; refreshBoards marks again the ones
    // the board list still names. Missing fields take the defaults given to value().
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
        r.kind = kindNamed(b.value("kind", ""), r.script);
        if (b.contains("byHandAt")) r.byHandAt = b["byHandAt"].get<std::int64_t>();
        // A record still "running" means this process ended while the upload went on, so it is
        // shown as cut.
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

// Needs mutex_ held. Slots are never erased: a board gone from the list keeps its record with
// inList false, order_ is rebuilt in list order, and the record's target follows the board's
// current text.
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

// Listed boards come first in list order, then boards gone from the list whose upload is still
// starting or running, so that upload stays visible until it ends.
std::vector<BoardState> Service::boards() {
  std::lock_guard lock(mutex_);
  refreshBoards();
  std::vector<std::string> ids = order_;
  for (const auto& [id, slot] : slots_)
    if (!slot.inList && (slot.run || slot.starting)) ids.push_back(id);
  std::vector<BoardState> out;
  for (const std::string& id : ids) {
    const Slot& s = slots_[id];
    BoardState v;
    v.id = id;
    v.target = s.record.target;
    v.ticked = s.inList && s.listed.ticked;
    v.listed = s.inList;
    v.script = s.record.script;
    v.kind = s.record.kind;
    if (s.back) v.returnTo = s.back->script;
    v.result = s.record.result;
    v.time = s.record.time;
    v.blocksSent = s.record.blocksSent;
    v.blocksToSend = s.record.blocksToSend;
    v.job = s.runJob;
    if (s.waiting) v.waitingJob = s.waiting->id, v.waitingScript = s.waiting->script;
    // While an upload is under way the live progress replaces the record's block counts.
    if (s.starting || s.run) {
      v.state = s.progress.phase == RunPhase::Sending ? "sending" : "erasing";
      v.blocksSent = s.progress.blocksSent;
      v.blocksToSend = s.progress.blocksToSend;
    } else if (s.record.result.empty()) {
      v.state = "idle";
    } else {
      // An upload's end as its result names it: done, sent (a raw tcp:// board, not confirmed),
      // or failed (cut included).
      v.state = s.record.result == "done" || s.record.result == "sent" ? s.record.result : "failed";
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> Service::scripts() const {
  return listScripts();
}

// The file's bytes are in code page 1257 and are converted to UTF-8 for the client; the version
// tag is taken from the raw bytes, the same bytes that saveScript and deleteScript compare
// against.
ScriptRead Service::readScript(const std::string& name) {
  ScriptRead r;
  std::string why;
  const auto file = scriptFileName(name, &why);
  // The comma operator sets the problem and then returns r, a pattern used by every early return
  // in these methods.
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

// All checks that need no file come first (name, encoding, size, line count, parse); only then is
// files_ taken, and it is held across reading the old file, checking If-Match and replacing it, so
// no other save or delete holding files_ can slip in between.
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
  // Counted with lineCount before parsing, so a script over kMaxScriptLines is refused before its
  // line list is built.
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
  // No tag means there was no old file, so this save created the script.
  r.created = !tag;
  r.tag = versionTag(*bytes);
  r.kinds = lineKinds(lines);
  return r;
}

// The file has to exist to be deleted, so a tag is always there: "*" always passes and a missing
// If-Match always yields NeedsTag.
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
  // fs::remove returns false both on an error and when nothing was removed, and either one is
  // reported as a failure.
  if (!fs::remove(platform::filePath(*file), ec))
    return problem(Problem::Failed, *file + ": cannot remove: " + ec.message());
  return {};
}

// Pictures are cached by file name and reused only while the file's tag matches its current bytes,
// so an edited script is drawn again.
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
    // The cache lock is held only for the lookup and the store; the GIF is made outside it, so two
    // callers may both make the same picture and the later store wins.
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
  // When 16 pictures are held the whole cache is emptied rather than evicting one at a time.
  if (madeGifs_.size() >= 16) madeGifs_.clear();  // a few scripts' pictures at most
  madeGifs_[*file] = p;
  return p;
}

// For text not yet saved: nothing is read from disk or cached, and the tag is over the encoded
// bytes, as versionTag gives it for a saved file.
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

Queued Service::request(const Request& r) {
  switch (r.kind) {
    case Request::Show:
      // A show from a client is by hand.
      return showFile(r.script, r.boards, true);
    case Request::Message:
      return message(r);
    case Request::Reload:
      return reload(r);
  }
  return Queued{problem(Problem::BadRequest, "no such request"), {}};
}

Queued Service::show(const std::string& script, const std::vector<std::string>& boards) {
  // An empty board list from a client means every ticked board, the same as no list.
  return showFile(script, boards.empty() ? std::nullopt : std::optional(boards), true);
}

// byHand is true for a client's show and false for a load from the schedule; queue() stamps or
// clears byHandAt accordingly.
Queued Service::showFile(const std::string& name,
                         const std::optional<std::vector<std::string>>& boards, bool byHand) {
  std::string why;
  const auto file = scriptFileName(name, &why);
  if (!file) return Queued{problem(Problem::BadName, name + ": " + why), {}};
  script::CommandFileRead read = script::readCommandFileChecked(*file);
  // The file is read and checked whole before anything is queued, so a broken script never takes a
  // board's waiting place.
  if (!read.lines) {
    const bool missing = read.file.failure == platform::InputFailure::Missing;
    return Queued{problem(missing ? Problem::NotFound : Problem::Failed,
                          missing ? *file + ": no such script" : read.message),
                  {}};
  }
  return queue(*file, LoadKind::Script, std::move(*read.lines), boards, byHand);
}

// The lock is released before showFile, since queue() takes mutex_ itself; each board is queued on
// its own with its own job, and the first refusal is returned as it stands.
Queued Service::reload(const Request& r) {
  // Each board's own script: only a script of the folder can be loaded again.
  std::vector<std::pair<std::string, std::string>> scripts;  // board, script
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
    std::vector<std::string> ids;
    if (!r.boards) {
      for (const std::string& id : order_)
        if (slots_[id].listed.ticked) ids.push_back(id);
    } else {
      ids = *r.boards;
    }
    // Only reached with an explicit empty list or with no ticked board.
    if (ids.empty()) return Queued{problem(Problem::BadRequest, "no board chosen"), {}};
    for (const std::string& id : ids) {
      const auto at = slots_.find(id);
      if (at == slots_.end() || !at->second.inList)
        return Queued{problem(Problem::NotFound, id + ": no such board"), {}};
      const Record& record = at->second.record;
      // A message or a board never loaded has no script of the folder to load again.
      if (record.kind != LoadKind::Script || record.script.empty())
        return Queued{problem(Problem::BadRequest, id + ": no script of the folder to load again"),
                      {}};
      scripts.emplace_back(id, record.script);
    }
  }
  Queued all;
  for (const auto& [id, script] : scripts) {
    Queued q = showFile(script, std::vector<std::string>{id}, true);
    if (!q.problem.ok()) return q;
    all.jobs.insert(all.jobs.end(), q.jobs.begin(), q.jobs.end());
  }
  return all;
}

// The text must be non-empty, one line, encodable in the code page, and shown for
// kMinMessageSeconds..kMaxMessageSeconds seconds.
Queued Service::message(const Request& r) {
  std::string why;
  if (r.text.empty()) return Queued{problem(Problem::BadRequest, "no text"), {}};
  if (r.text.find_first_of("\r\n") != std::string::npos)
    return Queued{problem(Problem::BadRequest, "a message is one line"), {}};
  if (r.seconds < kMinMessageSeconds || r.seconds > kMaxMessageSeconds)
    return Queued{problem(Problem::BadRequest, "\"seconds\" is a whole number 1..99"), {}};
  const std::optional<std::string> text = textToCodePage(r.text, &why);
  if (!text) return Queued{problem(Problem::Unencodable, why), {}};
  std::string fontFile;
  // With no font named, the first font listFonts finds in the current folder is used, or none if
  // the folder has none.
  if (r.font.empty()) {
    const std::vector<std::string> fonts = render::listFonts(".");
    if (!fonts.empty()) fontFile = fonts.front();
  } else {
    const std::optional<std::string> named = textToCodePage(r.font, &why);
    if (!named) return Queued{problem(Problem::Unencodable, "font: " + why), {}};
    // A named font has to be a bare file name that exists as a regular file of the folder.
    if (const char* bad = platform::whyNotBareName(*named))
      return Queued{problem(Problem::BadName, r.font + ": " + bad), {}};
    if (!fs::is_regular_file(platform::filePath(platform::fileNameOfText(*named))))
      return Queued{problem(Problem::NotFound, r.font + ": no such font"), {}};
    fontFile = *named;
  }
  const script::DisplayCommand line = messageLine(*text, fontFile, r.seconds);
  // The script name carries the "message: " prefix that kindNamed reads, and the request goes
  // along so queue() can set up the way back.
  return queue("message: " + r.text, LoadKind::Message, {script::formatCommandLine(line)}, r.boards,
               true, &r);
}

Queued Service::queue(const std::string& script, LoadKind kind,
                      std::vector<script::CommandLine> lines,
                      const std::optional<std::vector<std::string>>& boards, bool byHand,
                      const Request* message) {
  Queued q;
  // The by-hand stamp is read before the lock, so mutex_ is never held while the clock is read;
  // without byHand the stamp is cleared below.
  const std::optional<std::int64_t> byHandAt = byHand ? std::optional(localMinute()) : std::nullopt;
  // One prepared upload is shared by every board of this request, so loop() compiles and encodes
  // it once under call_once.
  auto prepared = std::make_shared<Prepared>();
  prepared->lines = std::move(lines);
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
    std::vector<std::string> ids;
    // With no list, every ticked board; with a list, every id must be a listed board, and a
    // repeated id is queued once.
    if (!boards) {
      for (const std::string& id : order_)
        if (slots_[id].listed.ticked) ids.push_back(id);
      if (ids.empty()) return Queued{problem(Problem::BadRequest, "no board is ticked"), {}};
    } else {
      if (boards->empty()) return Queued{problem(Problem::BadRequest, "no board chosen"), {}};
      for (const std::string& id : *boards) {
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
      // Each board gets its own job number, even within one request.
      t.job = nextJob_++;
      // A message gives back what the board had before it: the script a message before it was
      // to give back, the show waiting for the board, or the script it was last loaded with.
      std::optional<WayBack> back;
      // The way back, in order of preference: the way back of an earlier message (so a run of
      // messages still returns to the first script), a script show waiting for the board, or the
      // script the board was last loaded with.
      if (message && message->giveBack) {
        WayBack w;
        if (slot.back) {
          w = *slot.back;
        } else if (slot.waiting && slot.waiting->kind == LoadKind::Script) {
          w.script = slot.waiting->script, w.byHandAt = slot.record.byHandAt;
        } else if (slot.record.kind == LoadKind::Script) {
          w.script = slot.record.script, w.byHandAt = slot.record.byHandAt;
        }
        w.job = t.job;
        w.seconds = message->seconds;
        // Nothing is due yet: finish() sets due once this job's upload ends, counting from then.
        w.due.reset();
        // A board that had no script of the folder gets no way back.
        if (!w.script.empty()) back = w;
      }
      slot.back = back;  // a show (or "then": "stay") gives nothing back
      // A job still waiting is replaced and never runs; its number is marked so a client polling
      // it learns why.
      if (slot.waiting) {
        t.replaced = slot.waiting->id;
        setJobState(t.replaced, "replaced");
      }
      // Tells the client whether the job has to wait for an upload in progress or for the clock
      // packet.
      t.waiting = slot.run || slot.starting || slot.clockOut;
      slot.waiting = Job{t.job, script, kind, prepared};
      // A schedule load clears the stamp, a show by hand sets it; scheduleTick reads it at start.
      slot.record.byHandAt = byHandAt;
      setJobState(t.job, "waiting");
      q.jobs.push_back(t);
    }
    saveState();  // the job numbers given out, and the shows by hand
    ++changes_;
  }
  changed_.notify_all();
  wake_.notify_all();
  return q;
}

// dropped stays 0 when nothing was waiting. A way back that belonged to the dropped job goes with
// it, since that message never reached the board.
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
    if (at->second.back && at->second.back->job == dropped) at->second.back.reset();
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

// Keeps at most 1000 entries, erasing from the front of jobs_; a forgotten job reads back as an
// empty state.
void Service::setJobState(std::uint64_t job, const char* state) {
  jobs_[job] = state;
  while (jobs_.size() > 1000) jobs_.erase(jobs_.begin());  // the oldest jobs are forgotten
}

std::uint64_t Service::changes() {
  std::lock_guard lock(mutex_);
  return changes_;
}

// Long-poll: returns the counter once it differs from seen, at stopping or at the deadline, and
// the caller passes that counter back next time.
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
  // The message shows from now on, for its seconds and at least once through (a running text
  // may take longer); one that did not reach the board gives nothing back. A raw tcp:// board
  // never confirms: sent is as near as it comes, and its message must not stay for ever.
  if (slot.back && slot.back->job == slot.runJob) {
    // How long the message stands is the larger of its seconds and 50 ms per frame: 5 seconds with
    // 200 frames gives max(5 s, 10 s) = 10 s.
    if (p.end == RunEnd::Done || p.end == RunEnd::Sent)
      slot.back->due = Clock::now() + std::max<std::chrono::milliseconds>(
                                          std::chrono::seconds(slot.back->seconds),
                                          std::chrono::milliseconds(50 * slot.runFrames));
    else
      slot.back.reset();
  }
  // The job number is still needed here and cleared only after its state is set.
  setJobState(slot.runJob, state);
  slot.runJob = 0;
  slot.progress = RunProgress{};
}

// Called with mutex_ held. Only boards that were ever loaded are kept; byHandAt is written only
// when present, so readState can tell it apart.
void Service::saveState() {
  nlohmann::json boards = nlohmann::json::object();
  for (const auto& [id, s] : slots_) {
    if (s.record.script.empty()) continue;
    nlohmann::json& b = boards[id];
    b = {{"target", s.record.target},
         {"script", s.record.script},
         {"kind", kindName(s.record.kind)},
         {"result", s.record.result},
         {"time", s.record.time},
         {"blocksSent", s.record.blocksSent},
         {"blocksToSend", s.record.blocksToSend}};
    if (s.record.byHandAt) b["byHandAt"] = *s.record.byHandAt;
  }
  // nextJob_ is saved so the numbers go on after a restart.
  const nlohmann::json state = {{"boards", boards}, {"nextJob", nextJob_}};
  // A state that cannot be written costs only what a restart knows; the uploads go on.
  platform::replaceFile(kStateFileName, state.dump(2) + "\n");
}

// mutex_ is held throughout except while a job's script compiles and its upload starts, and inside
// giveBack while scripts are read; each pass finishes ended uploads, starts waiting jobs, gives
// back due messages and sleeps.
void Service::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    // dirty: a record changed and the state file must be written; changed: clients must be told.
    bool dirty = false, changed = false;
    for (auto& [id, slot] : slots_) {
      if (!slot.run) continue;
      const RunProgress p = runProgress(*slot.run);
      // Only a change of phase or of blocks sent is passed on, not every progress reading.
      if (p.phase == RunPhase::Ended) {
        finish(slot, id);
        dirty = changed = true;
      } else if (p.phase != slot.progress.phase || p.blocksSent != slot.progress.blocksSent) {
        slot.progress = p;
        changed = true;
      }
    }
    // At stop every waiting job is dropped and every upload is stopped and finished, then the
    // thread ends after one last notice to clients.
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
    // takes a while and the requests go on meanwhile. The first board of a request compiles
    // and encodes its script; the others read the same encode.
    for (auto& [id, slot] : slots_) {
      // A board held by the clock packet does not start its waiting job; the schedule thread wakes
      // this loop when the packet is done.
      if (slot.run || slot.starting || slot.clockOut || !slot.waiting) continue;
      Job job = std::move(*slot.waiting);
      slot.waiting.reset();
      // starting marks the board as busy while the lock is released, so neither queue nor the
      // schedule thread treats it as free.
      slot.starting = true;
      slot.runJob = job.id;
      slot.progress = RunProgress{};
      slot.record.script = job.script;
      slot.record.kind = job.kind;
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
      // While unlocked, other threads may add slots; the reference stays usable because slots are
      // never erased.
      lock.unlock();
      Prepared& prepared = *job.prepared;
      // The first board of a request compiles; the lines are freed after, and the other boards
      // reuse the upload or, if it failed, the same reason.
      std::call_once(prepared.once, [&prepared] {
        prepared.upload = prepareScript(prepared.lines, prepared.why, prepared.frames);
        prepared.lines.clear();
      });
      BoardRunPtr run;
      // No upload means the prepared script failed, so no run is started and the board fails below
      // with prepared.why.
      if (prepared.upload) run = startBoardRun(engine_, boardOf(board), prepared.upload);
      lock.lock();
      // The slot is still there: slots are never erased.
      slot.starting = false;
      if (run) {
        slot.run = std::move(run);
        slot.runFrames = prepared.frames;
      } else {
        slot.record.result = "failed: " + prepared.why;
        setJobState(job.id, "failed");
        ++counts_[id].failed;
        // A message that never started gives nothing back.
        if (slot.back && slot.back->job == job.id) slot.back.reset();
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
    // Runs with the lock held and may release it while it reads scripts.
    giveBack(lock);
    // A stop seen during giveBack is handled by the stop branch at the top of the next pass.
    if (stopping_) continue;
    const bool running =
        std::any_of(slots_.begin(), slots_.end(), [](const auto& s) { return bool(s.second.run); });
    // While an upload runs its progress is read ten times a second; idle, nothing wakes the
    // thread but a request, a message's way back falling due, or the stop.
    auto until = Clock::time_point::max();
    // While an upload runs, progress is polled every 100 ms.
    if (running) until = Clock::now() + std::chrono::milliseconds(100);
    for (const auto& [id, slot] : slots_)  // (one held up by the clock packet: soon again)
      if (slot.back && slot.back->due)
        until = std::min(until, std::max(*slot.back->due, Clock::now() + 100ms));
    // Wakes early for stop or for a waiting job on a free board; jobs queued by giveBack make this
    // true, so the wait returns at once and the next pass starts them.
    const auto pending = [this] {
      if (stopping_) return true;
      return std::any_of(slots_.begin(), slots_.end(), [](const auto& s) {
        return s.second.waiting && !s.second.run && !s.second.starting && !s.second.clockOut;
      });
    };
    // time_point::max() means nothing is timed, so the thread sleeps until notified.
    if (until == Clock::time_point::max())
      wake_.wait(lock, pending);
    else
      wake_.wait_until(lock, until, pending);
  }
}

// With the lock held (released while the scripts are read): loads the script of every way back
// that is due on a board nothing else was asked of meanwhile.
void Service::giveBack(std::unique_lock<std::mutex>& lock) {
  // Only idle boards with nothing waiting are collected; a board still busy keeps its way back for
  // a later pass.
  const auto now = Clock::now();
  std::vector<std::pair<std::string, WayBack>> due;
  for (const auto& [id, slot] : slots_)
    if (slot.back && slot.back->due && *slot.back->due <= now && !slot.run && !slot.starting &&
        !slot.waiting)
      due.emplace_back(id, *slot.back);
  if (due.empty()) return;
  // The scripts are read from disk without mutex_, so requests are not held up meanwhile.
  lock.unlock();
  for (const auto& [id, back] : due) {
    std::string why;
    std::optional<script::CommandFileRead> read;
    const auto file = scriptFileName(back.script, &why);
    if (file) read = script::readCommandFileChecked(*file);
    std::optional<std::uint64_t> job;
    {
      std::lock_guard relock(mutex_);
      // slots_[id] finds the existing slot, since ids come from slots_ and slots are never erased.
      Slot& slot = slots_[id];
      // Asked again meanwhile (a new message, a show): that request decides.
      if (!slot.back || slot.back->job != back.job || slot.waiting || slot.run || slot.starting)
        continue;
      // The way back is used up whether or not its script can be read; a script that fails to read
      // gives nothing back.
      slot.back.reset();
      // A board gone from the list gets no job, though its way back is still cleared.
      if (file && read->lines && slot.inList) {
        job = nextJob_++;
        auto prepared = std::make_shared<Prepared>();
        prepared->lines = std::move(*read->lines);
        slot.waiting = Job{*job, *file, LoadKind::Script, prepared};
        // The restored job keeps the by-hand stamp the script had before the message, so the
        // schedule treats it as it treated that script.
        slot.record.byHandAt = back.byHandAt;
        setJobState(*job, "waiting");
        saveState();
      }
      ++changes_;
    }
    // Logs the new job, or why there is none: the board is gone from the list, the file failed its
    // checks, or the name was refused.
    std::fprintf(stderr, "%s: back to %s: %s\n", id.c_str(), back.script.c_str(),
                 job ? ("job " + std::to_string(*job)).c_str()
                     : (file && read->lines ? "the board is gone"
                        : read              ? read->message.c_str()
                                            : why.c_str()));
  }
  // Only clients are notified; the waiting jobs this queued are picked up by the caller's wait
  // predicate.
  changed_.notify_all();
  lock.lock();
}

bool Service::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// Sets stopping_ and wakes all three waits; the destructor calls this. A second call joins nothing
// since neither thread is joinable by then.
void Service::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  changed_.notify_all();
  scheduleWake_.notify_all();
  {
    std::lock_guard lock(mutex_);
    // If a clock packet is out, scheduleTick is waiting on it; stopping that job lets the tick
    // return.
    if (clockJob_) engine_.stop(clockJob_);  // the clock packet's wait ends at once
  }
  // The schedule thread goes first, since it may still queue through showFile, then the worker,
  // which drops whatever is still waiting.
  if (scheduleThread_.joinable()) scheduleThread_.join();
  if (thread_.joinable()) thread_.join();
}

void Service::scheduleLoop() {
  // About one tick a second; the wait uses mutex_ and scheduleWake_, so stop() ends it at once.
  while (!stopping()) {
    scheduleTick();
    std::unique_lock lock(mutex_);
    scheduleWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
  }
}

void Service::scheduleTick() {
  // scheduling_ keeps schedule() from reading keeper_ mid-change and keeps ticks apart; mutex_ is
  // taken only inside it, never the other way round.
  std::lock_guard scheduling(scheduling_);
  const platform::LocalTime time = scheduleClock()();
  const Moment now = momentOf(time);
  std::vector<ScheduledBoard> boards;
  std::map<std::string, Record> records;  // what each board was last loaded with
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
    for (const std::string& id : order_) {
      const Slot& slot = slots_[id];
      boards.push_back({id, slot.listed.ticked});
      // Only idle boards are recorded, so a start load on a busy board goes through unchecked.
      if (!slot.run && !slot.starting && !slot.waiting) records[id] = slot.record;
    }
  }
  // Read up to 64 KiB. A missing file gives empty bytes and so an empty schedule; another failure
  // keeps the last bytes, or empty ones on the first tick.
  const platform::InputFile file = platform::readInputFile(kScheduleFileName, 1 << 16);
  std::string bytes;
  if (file.failure == platform::InputFailure::None) {
    bytes = file.bytes;
  } else if (file.failure != platform::InputFailure::Missing) {
    bytes = scheduleBytes_.value_or("");  // kept as it was until the file can be read
  }
  ScheduleActions actions;
  // scheduleBytes_ starts unset, so the first tick always reads the schedule, even an empty one,
  // before keeper_.tick.
  if (bytes != scheduleBytes_) {
    Schedule next = readSchedule(bytes);
    for (const std::string& p : next.problems)
      std::fprintf(stderr, "schedule: %s: %s: left out\n", kScheduleFileName, p.c_str());
    // Loads from a new schedule come before the tick's own loads.
    actions = keeper_.replace(std::move(next), now, boards);
    scheduleBytes_ = bytes;
  }
  ScheduleActions ticked = keeper_.tick(now, boards);
  actions.loads.insert(actions.loads.end(), ticked.loads.begin(), ticked.loads.end());
  for (const ScheduleLoad& load : actions.loads) {
    // At the start the state file knows what each board has: a show by hand stands until the
    // board's next boundary, and a board that already shows what is due is left alone.
    if (load.why == "start" && records.count(load.board)) {
      // The record taken at the top of this tick, before any load was queued.
      const Record& r = records[load.board];
      const bool ticked = std::find_if(boards.begin(), boards.end(), [&](const auto& b) {
                            return b.id == load.board;
                          })->ticked;
      // nextChange from the by-hand minute up to now: shown by hand at 17:30 with a rule changing
      // at 18:00, at 17:45 there is no change yet and the show stands; at 18:10 the change at
      // 18:00 is found and the load goes ahead.
      if (r.byHandAt &&
          !nextChange(keeper_.schedule(), load.board, ticked, momentOfMinutes(*r.byHandAt), now)) {
        std::fprintf(stderr, "schedule: %s: %s by hand stands until the next change\n",
                     load.board.c_str(), r.script.c_str());
        continue;
      }
      // Only a confirmed "done" counts as shown; "sent", failed or cut loads are made again.
      if (!r.byHandAt && r.kind == LoadKind::Script && r.script == load.script &&
          r.result == "done") {
        std::fprintf(stderr, "schedule: %s: %s (start): shown already\n", load.board.c_str(),
                     load.script.c_str());
        continue;
      }
    }
    // Not by hand: this load clears the board's by-hand stamp.
    const Queued q = showFile(load.script, std::vector<std::string>{load.board}, false);
    if (q.problem.ok()) {
      std::fprintf(stderr, "schedule: %s: %s (%s): job %llu\n", load.board.c_str(),
                   load.script.c_str(), load.why.c_str(),
                   static_cast<unsigned long long>(q.jobs.front().job));
    } else {
      std::fprintf(stderr, "schedule: %s: %s (%s): refused: %s\n", load.board.c_str(),
                   load.script.c_str(), load.why.c_str(), q.problem.message.c_str());
    }
  }
  // Each ticked board is put on the clock list once, however many ticks pass before it is free.
  if (ticked.clock)
    for (const ScheduledBoard& b : boards)
      if (b.ticked && std::find(clockDue_.begin(), clockDue_.end(), b.id) == clockDue_.end())
        clockDue_.push_back(b.id);
  // The clock packet waits for a board's upload (one just queued above included) to end: it
  // never lands between two blocks, nor takes the port an upload needs. While it is out, the
  // board's next upload waits for it.
  for (auto due = clockDue_.begin(); due != clockDue_.end();) {
    // A board that is busy stays on the list and is tried again on the next tick, about a second
    // later.
    std::optional<ListedBoard> board;
    {
      std::lock_guard lock(mutex_);
      const auto at = slots_.find(*due);
      // A board gone from the list is dropped from the clock list.
      if (at == slots_.end() || !at->second.inList) {
        due = clockDue_.erase(due);  // gone from the list
        continue;
      }
      Slot& slot = at->second;
      // clockOut keeps loop() from starting a job on the board while the packet is out.
      if (!slot.run && !slot.starting && !slot.waiting) {
        slot.clockOut = true;
        board = slot.listed;
      }
    }
    if (!board) {
      ++due;
      continue;
    }
    // A job of the engine like every send to a board; this thread is the schedule's own, so it
    // may wait for the one packet (the link's limits bound it, and stop() ends the job).
    const device::JobId job = engine_.startCommand(
        boardOf(*board),
        [time](const device::Link& link) { return device::sendClock(time, link); });
    {
      std::lock_guard lock(mutex_);
      // clockJob_ lets stop() end the packet; stopping_ is checked after storing it, since stop()
      // may have run between the start and the store.
      clockJob_ = job;
      if (stopping_) engine_.stop(job);
    }
    // Waits at most 30 s; the packet carries the time read at the start of this tick.
    engine_.waitEnded(job, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    const std::optional<device::JobSnapshot> done = engine_.snapshot(job);
    engine_.release(job);
    // With no snapshot, a default SendResult is logged.
    const platform::SendResult sent = done ? done->sent : platform::SendResult{};
    {
      std::lock_guard lock(mutex_);
      clockJob_ = 0;
      // The board is free again; loop() is woken to start any job held up by the packet.
      slots_[*due].clockOut = false;
    }
    wake_.notify_all();
    std::fprintf(stderr, "schedule: %s: clock: %s\n", due->c_str(),
                 sent.ok() ? "sent" : ("not sent: " + sent.detail).c_str());
    due = clockDue_.erase(due);
  }
}

// Board list and by-hand stamps are taken under mutex_, released, and only then is scheduling_
// taken, so this never holds both locks.
ScheduleView Service::schedule() {
  std::vector<ScheduledBoard> boards;
  std::set<std::string> byHand;
  {
    std::lock_guard lock(mutex_);
    refreshBoards();
    for (const std::string& id : order_) {
      boards.push_back({id, slots_[id].listed.ticked});
      if (slots_[id].record.byHandAt) byHand.insert(id);
    }
  }
  std::lock_guard scheduling(scheduling_);
  const Schedule& s = keeper_.schedule();
  const platform::LocalTime clock = scheduleClock()();
  const Moment now = momentOf(clock);
  ScheduleView v;
  char seconds[16];
  // A seconds value of 60 is shown as 59, keeping the two-digit seconds field within 00..59.
  std::snprintf(seconds, sizeof seconds, ":%02d", std::min(clock.second, 59));
  v.now = momentText(now) + seconds;
  v.problems = s.problems;
  for (int c : s.clocks) {
    char text[16];
    // Minutes of the day as hours and minutes: 185 gives "03:05".
    std::snprintf(text, sizeof text, "%02d:%02d", c / 60, c % 60);
    v.clocks.emplace_back(text);
  }
  const auto ruleName = [&s](const Pick& p) -> std::string {
    // The default is shown with its own line number, so a client can find it in the file.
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
    // The next change is sought up to 366 days ahead; beyond that next and nextScript stay empty.
    if (const auto next = nextChange(s, b.id, b.ticked, now, Moment{now.day + 366, 0})) {
      bs.next = momentText(*next);
      bs.nextScript = pickAt(s, b.id, b.ticked, *next).script;
    }
    v.boards.push_back(std::move(bs));
  }
  return v;
}

}  // namespace nelvik::service
