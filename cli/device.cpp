// nelvik-cli encode, upload, clock, calibrate and options: the desktop program's upload and
// board dialogs on the command line, over the same serial link.
//
// Where the bytes go: every --port N (N = 1..15, named by platform::serialDeviceForPort) and
// --device TARGET (a serial device or a simulated board's link, tcp://HOST:PORT or
// rfc2217://HOST:PORT: device/target.h) given, in their order; without either, the port number
// stored in nelvik.cfg in the current folder (port 1 without the file). An upload to several
// boards loads them all at once. Every send runs as a job of the upload engine
// (device/upload_engine.h), one per board, side by side.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cli/common.h"
#include "cli/link_words.h"
#include "cli/terminal_line.h"
#include "device/board_commands.h"
#include "device/link.h"
#include "device/net_link.h"
#include "device/settings.h"
#include "device/stream_decoder.h"
#include "device/stream_encoder.h"
#include "device/target.h"
#include "device/upload.h"
#include "device/upload_engine.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/line.h"
#include "platform/terminal.h"
#include "resources/texts.h"
#include "resources/upload_texts.h"

namespace nelvik::cli {

namespace {

// How often the command-line tool looks at its jobs and at Ctrl-C.
constexpr auto kPollPeriod = std::chrono::milliseconds(50);
constexpr int kBarWidth = 16;

// The boards a command sends to, in the order given: any number of --port N and --device TARGET.
struct PortOptions {
  std::vector<int> ports;
  std::vector<std::string> devices;
  std::vector<std::pair<bool, std::string>> given;  // (a port number?, its text), in order
};

void addPortOptions(CLI::App* cmd, PortOptions& o) {
  cmd->add_option("--port", o.ports,
                  std::string("Port number 1..15: ") + platform::portNamingHelp() +
                      " (default: the port in nelvik.cfg). May be given several times.")
      ->check(CLI::Range(device::kFirstPort, device::kLastPort))
      ->allow_extra_args(false)
      ->each([&o](const std::string& v) { o.given.emplace_back(true, v); });
  cmd->add_option("--device", o.devices,
                  "A board to send to: a serial device used as given, tcp://HOST:PORT (a serial "
                  "server in raw mode) or rfc2217://HOST:PORT (telnet with the COM port option); "
                  "HOST is a name, an IPv4 address or [an IPv6 address]. May be given several "
                  "times, together with --port.")
      ->allow_extra_args(false)
      ->each([&o](const std::string& v) { o.given.emplace_back(false, v); });
}

bool portGiven(const PortOptions& o) {
  return !o.given.empty();
}

// The boards named on the command line, else the port of nelvik.cfg. Every target is read and
// every host looked up before anything is sent anywhere: a malformed target, one named twice or
// a host that does not resolve ends the command with one line that names it.
std::vector<device::Board> openTargets(const PortOptions& o, const device::Settings& settings) {
  std::vector<device::Board> targets;
  if (o.given.empty()) {
    const int port = settings.portNumber;
    // The port rules are applied once, for the whole command: an upload that began on COMn
    // stays on COMn, even when that link goes away meanwhile (a simulated board that stops
    // removes its link), instead of sending the rest to the system port of the same number.
    const auto path = device::devicePathForPort(port);
    const std::string name =
        "port " + std::to_string(port) + (path ? " (" + *path + ")" : "") +
        (std::filesystem::exists(device::kSettingsFileName) ? " from nelvik.cfg"
                                                            : " (no nelvik.cfg: the default)");
    targets.push_back(
        device::Board{name, *device::portTarget(port).target,
                      [port](std::stop_token stop) { return device::linkForPort(port, stop); }});
    return targets;
  }
  std::vector<device::Target> read;
  for (const auto& [isPort, text] : o.given) {
    const device::TargetRead r =
        isPort ? device::portTarget(std::stoi(text)) : device::readTarget(text);
    if (!r.target) throw CliError(targetErrorWords(r));
    read.push_back(*r.target);
  }
  // Each name is looked up once, here; the links keep the addresses. One board written two ways
  // (a name and its address, --port 1 and ./COM1) is the same board.
  for (device::Target& target : read) {
    const platform::Result found = device::resolveTarget(target);
    if (!found.ok())
      throw CliError(device::targetText(target) + ": " + netCauseWords(found) +
                     "; nothing was sent");
  }
  for (std::size_t i = 0; i < read.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (device::sameBoard(read[i], read[j])) {
        const std::string first = device::targetText(read[j]);
        const std::string second = device::targetText(read[i]);
        throw CliError((first == second ? first : first + " and " + second) +
                       (first == second ? " is named twice" : " name the same board") +
                       ": each board is sent to once");
      }
  for (const device::Target& target : read) {
    std::string name = device::targetText(target);
    if (target.kind == device::TargetKind::Port) {
      const auto path = device::devicePathForPort(target.port);
      if (path) name += " (" + *path + ")";
    }
    targets.push_back(device::Board{name, target, [target](std::stop_token stop) {
                                      return device::linkForTarget(target, stop);
                                    }});
  }
  return targets;
}

device::Settings loadCurrentSettings() {
  device::Settings settings;
  device::loadSettings(settings);
  return settings;
}

// A failed send's message with where it failed: the detail names the device and the system's
// reason; without one, the target is named.
std::string sendFailure(const device::Board& target, const platform::Result& result) {
  if (result.cause != platform::NetCause::None)
    return toTerminal(resources::sendFailureText(result.kind)) + " (" + target.name + ": " +
           netCauseWords(result) + ")";
  const std::string& where = result.detail.empty() ? target.name : result.detail;
  return toTerminal(resources::sendFailureText(result.kind)) + " (" + where + ")";
}

[[noreturn]] void sendFailed(const device::Board& target, const platform::Result& result) {
  throw CliError(sendFailure(target, result));
}

// The last line of a command whose bytes reached `target` only as far as its server's system:
// a raw server never shows more; an RFC 2217 server that closed the connection at the line's
// end (its board's device went away) could not answer for the last bytes.
std::string unconfirmedWords(const device::Board& target) {
  if (target.target.kind == device::TargetKind::Rfc2217)
    return "sent, not confirmed: " + target.name +
           " closed the connection at the line's end, before it could show that its board took "
           "the last bytes";
  return "sent, not confirmed: " + target.name +
         " is a raw tcp:// server, which cannot show that its board took the bytes (use "
         "rfc2217:// where the server offers it)";
}

// How much of the stream an upload that failed while sending left on the board.
std::string blocksReached(const device::UploadOutcome& outcome) {
  const std::string of = " of " + std::to_string(outcome.blocksToSend) + " blocks";
  if (outcome.blocksHanded >= outcome.blocksToSend && outcome.blocksToSend > 0)
    return "all " + std::to_string(outcome.blocksHanded) +
           " blocks were sent, but the board was seen to take only " +
           std::to_string(outcome.blocksSent) + "; its stream may be incomplete";
  return "the board received " + std::to_string(outcome.blocksSent) + of +
         "; its stream is incomplete";
}

// A fresh engine with the script compiled, as the desktop program has it when the upload
// dialog opens right after start-up; a script of no frames is refused.
std::unique_ptr<Engine> compileForSending(const std::string& script) {
  std::unique_ptr<Engine> engine = compileFirst(script);
  if (render::makesNoFrames(engine->render.store))
    throw CliError(script + " makes no frames (frameCount " +
                   std::to_string(engine->render.store.frameCount) + "): nothing to send");
  return engine;
}

// ---- encode ----------------------------------------------------------------------------------

struct EncodeOptions {
  std::string script;
  std::string out;
  PortOptions port;
};

void runEncode(const EncodeOptions& o) {
  refuseProgramFile(o.out);
  const std::unique_ptr<Engine> engine = compileForSending(o.script);
  const render::FrameStore& store = engine->render.store;
  // Without --port or --device the stream header packet goes nowhere: encoding a file should
  // not reach for a board. With them it is sent to each, as the upload does before block 0.
  std::vector<device::Board> targets;
  std::vector<device::Link> links;
  std::vector<device::PortClaim> claims;
  if (portGiven(o.port)) {
    targets = openTargets(o.port, device::Settings{});
    // The header must not land between the blocks of an upload running meanwhile.
    for (const device::Board& t : targets) {
      links.push_back(t.open({}));
      claims.push_back(device::claimPort(links.back()));
      if (!claims.back().result.ok()) sendFailed(t, claims.back().result);
    }
  }
  // The header is built once, by the encode, and sent to every target.
  std::vector<platform::SendResult> headers;
  device::Link toEvery{[&links, &headers](std::span<const std::uint8_t> bytes) {
                         for (const device::Link& link : links) headers.push_back(link.send(bytes));
                         return platform::SendResult{};
                       },
                       {}};
  const device::EncodeResult r = device::encode(store, engine->stream, engine->render.rng, toEvery);
  if (!r.ok) throw CliError(toTerminal(resources::kNoMemory));
  const device::StreamImage& stream = engine->stream;
  const platform::Result written =
      platform::replaceFile(o.out, std::span(stream.bytes).first(stream.size));
  if (!written.ok()) throw CliError(written.detail);

  const device::DecodedStream decoded =
      device::decodeRecords(std::span(stream.bytes).first(stream.size));
  say(o.out + ": " + std::to_string(stream.size) + " bytes, " +
      std::to_string(stream.size / device::kBlockBytes) + " of the board's " +
      std::to_string(device::kBoardBlocks) + " blocks, " + std::to_string(r.runCount) +
      " records, " + std::to_string(decoded.frameCount) + " frames");
  say(memoryReport(r.budget));
  if (headers.size() == 1 && !headers[0].ok()) sendFailed(targets[0], headers[0]);
  bool lost = false;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i].ok()) {
      say("stream header sent to " + targets[i].name);
    } else {
      tell(sendFailure(targets[i], headers[i]));
      lost = true;
    }
  }
  if (lost) throw CliError("the stream header did not reach every board");
}

// ---- upload ----------------------------------------------------------------------------------

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// The upload dialog's status line and progress on the terminal, from the job's snapshots (on
// the job's thread, as they come). On a terminal one line is redrawn in place: the status text,
// a bar, the blocks sent of the blocks to send, the percent and the time left at the line's
// speed. Into a pipe or a file each status text gets a line of its own and runUpload ends with
// a summary. Failures are not printed here: runUpload reports the upload's outcome once it has
// ended.
struct TerminalView {
  bool tty = platform::isTerminal(platform::StandardStream::Output);
  bool escapes = tty && platform::terminalReadsEscapes(platform::StandardStream::Output);
  std::size_t shownBefore = 0;  // characters of the progress line on the screen
  std::string status;
  std::optional<device::UploadStatus> shown;  // the status last shown
  device::JobSnapshot last;
  bool lineOpen = false;          // a progress line is drawn and not yet ended
  mutable std::string lastDrawn;  // a line the same as the one shown is not drawn again

  // The status the upload machine reports at this snapshot; nothing once it failed or stopped.
  static std::optional<device::UploadStatus> statusOf(const device::JobSnapshot& s) {
    if (s.outcome.end == device::UploadEnd::Done) return device::UploadStatus::Done;
    if (s.outcome.end == device::UploadEnd::Sent) return device::UploadStatus::Sent;
    if (s.outcome.failed() || s.stopped) return std::nullopt;
    if (s.phase == device::UploadPhase::Sending) return device::UploadStatus::Sending;
    if (s.phase != device::UploadPhase::Erasing) return std::nullopt;
    return s.eraseTicks >= device::kEraseStatusClearTick ? device::UploadStatus::Blank
                                                         : device::UploadStatus::Erasing;
  }

  void update(const device::JobSnapshot& s) {
    last = s;
    const std::optional<device::UploadStatus> now = statusOf(s);
    if (!now || now == shown) return draw();
    // An upload that ends in the tick it starts sending still says both.
    if ((*now == device::UploadStatus::Done || *now == device::UploadStatus::Sent) &&
        shown != device::UploadStatus::Sending)
      showStatus(device::UploadStatus::Sending);
    showStatus(*now);
  }

  // The status line in the board owner's words, as the upload dialog shows it.
  void showStatus(device::UploadStatus step) {
    shown = step;
    status = toTerminal(resources::uploadStatusText(step));
    if (tty)
      draw();
    else if (!status.empty())
      say(status);
  }

  void draw() {
    if (!tty) return;
    const device::UploadOutcome& outcome = last.outcome;
    const bool sending = last.phase == device::UploadPhase::Sending ||
                         outcome.end == device::UploadEnd::Done ||
                         outcome.end == device::UploadEnd::Sent;
    int done = 0;
    int total = 1;
    std::string detail;
    if (sending && outcome.blocksToSend == 0) {
      detail = "  encoding";  // the blocks to send are known once the encode has run
    } else if (sending) {
      total = static_cast<int>(outcome.blocksToSend);
      done = std::min(static_cast<int>(outcome.blocksSent), total);
      detail =
          "  block " + std::to_string(done) + " of " + std::to_string(total) + "  " +
          secondsText(platform::lineSeconds(std::uint64_t(total - done) * device::kBlockBytes)) +
          " s left";
    } else {
      total = static_cast<int>(device::kEraseTicks);
      done = std::min(static_cast<int>(last.eraseTicks), total);
      detail = "  " + secondsText((total - done) * 0.01) + " s of erase left";
    }
    const int filled = done * kBarWidth / total;
    // Pad the status by characters, not bytes (the texts hold letters such as "ä").
    const std::size_t characters = characterCount(status);
    const std::string padding(characters < 19 ? 19 - characters : 0, ' ');
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", done * 100 / total);
    const std::string line =
        status + padding + " [" + std::string(static_cast<std::size_t>(filled), '#') +
        std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " + percent + detail;
    if (line == lastDrawn) return;
    lastDrawn = line;
    lineOpen = true;
    print(redrawLine(line, escapes, shownBefore));
  }
  void end() {
    if (lineOpen) print("\n");
    lineOpen = false;
  }
};

struct UploadOptions {
  std::string script;
  PortOptions port;
};

void runSeveralUploads(const UploadOptions& o, Engine& engine, std::vector<device::Board> targets);

void runUpload(const UploadOptions& o) {
  const std::unique_ptr<Engine> engine = compileForSending(o.script);
  std::vector<device::Board> targets = openTargets(o.port, loadCurrentSettings());
  if (targets.size() > 1) return runSeveralUploads(o, *engine, std::move(targets));
  const device::Board target = targets.front();
  say("uploading " + o.script + " to " + target.name);

  TerminalView view;
  device::UploadEngine uploads;
  const auto prepared =
      device::prepareUpload(engine->render.store, engine->stream, engine->render.rng);
  // Ctrl-C during an upload: the job stops at its next wait (between two sends).
  const platform::InterruptGuard interrupts;
  const auto start = std::chrono::steady_clock::now();
  const device::JobId id = uploads.startUpload(
      target, prepared, [&view](const device::JobSnapshot& s) { view.update(s); });
  while (!uploads.waitEnded(id, std::chrono::steady_clock::now() + kPollPeriod))
    if (interrupts.requested()) uploads.stop(id);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  view.end();
  const device::JobSnapshot end = *uploads.snapshot(id);
  const device::UploadOutcome outcome = end.outcome;
  if (end.stopped) {
    if (end.phase == device::UploadPhase::Idle)
      throw CliError("interrupted before anything was sent: the board is as it was");
    if (end.phase != device::UploadPhase::Sending)
      throw CliError(
          "interrupted during the erase pause: the board received the erase packet "
          "and nothing more");
    throw CliError("interrupted: the board received the erase packet, the stream header and " +
                   std::to_string(outcome.blocksSent) + " of " +
                   std::to_string(outcome.blocksToSend) +
                   " blocks; its stream is incomplete, upload again");
  }
  switch (outcome.end) {
    case device::UploadEnd::Done:
    case device::UploadEnd::Sent:
      break;
    case device::UploadEnd::EncodeFailed:
      throw CliError(toTerminal(resources::uploadFailureText(outcome)));
    case device::UploadEnd::BlockFailed:
      if (outcome.blocksHanded > 0) tell(blocksReached(outcome));
      sendFailed(target, outcome.result);
    case device::UploadEnd::PortRefused:
    case device::UploadEnd::EraseFailed:
      sendFailed(target, outcome.result);
    case device::UploadEnd::None:
      throw CliError("the upload stopped before the last block");
  }
  const double floor =
      device::kEraseTicks * 0.01 + platform::lineSeconds(std::uint64_t(outcome.blocksHanded) * 256);
  say("sent the erase packet, the stream header (" + std::to_string(engine->stream.size) +
      " bytes) and " + std::to_string(outcome.blocksHanded) + " blocks in " + secondsText(took) +
      " s (at the line's speed at least " + secondsText(floor) + " s)");
  if (prepared->budget.frames > 0) say(memoryReport(prepared->budget));
  if (prepared->budget.cut()) tell(toTerminal(resources::streamCutMessage(prepared->budget)));
  // A lost header is shown but the blocks still went; the board then does not know the size.
  if (!outcome.header.ok()) sendFailed(target, outcome.header);
  if (outcome.end == device::UploadEnd::Sent) throw CliUnconfirmed(unconfirmedWords(target));
}

// ---- several boards at once ------------------------------------------------------------------

// What a board's line shows: its phase in the dialog's words, or how it ended.
std::string boardState(const device::JobSnapshot& b) {
  using device::UploadEnd;
  if (b.outcome.end == UploadEnd::Done) return toTerminal(resources::kStatusDone);
  if (b.outcome.end == UploadEnd::Sent) return toTerminal(resources::kStatusSent);
  if (b.outcome.failed()) return "failed";
  if (b.phase == device::UploadPhase::Sending) return toTerminal(resources::kStatusSending);
  return toTerminal(resources::kStatusErasing);
}

// How far a board has come, in a few characters: "erase 40%", "block 12 of 80", "done".
std::string boardStep(const device::JobSnapshot& b) {
  if (b.outcome.end == device::UploadEnd::Done) return "done";
  if (b.outcome.end == device::UploadEnd::Sent) return "sent, not confirmed";
  if (b.outcome.failed()) return "failed";
  if (b.outcome.blocksToSend == 0)
    return "erase " + std::to_string(b.eraseTicks * 100 / device::kEraseTicks) + "%";
  return "block " + std::to_string(b.outcome.blocksSent) + " of " +
         std::to_string(b.outcome.blocksToSend);
}

// The last line of one board: done, or why it failed and how far it came.
std::string boardResult(const device::JobSnapshot& b, const device::Board& target) {
  const device::UploadOutcome& outcome = b.outcome;
  if (outcome.end == device::UploadEnd::Done) {
    std::string line = target.name + ": done, " + std::to_string(outcome.blocksSent) + " blocks";
    if (!outcome.header.ok())
      line += " (but the stream header was lost: " + sendFailure(target, outcome.header) + ")";
    return line;
  }
  if (outcome.end == device::UploadEnd::Sent)
    return target.name + ": sent, not confirmed, " + std::to_string(outcome.blocksHanded) +
           " blocks (" + netCauseWords(outcome.result) + ")";
  if (b.stopped || outcome.end == device::UploadEnd::None)
    return target.name + ": interrupted after " + std::to_string(outcome.blocksSent) + " of " +
           std::to_string(outcome.blocksToSend) + " blocks; its stream is incomplete";
  std::string line = target.name + ": failed";
  if (outcome.end == device::UploadEnd::BlockFailed)
    line += " after " + std::to_string(outcome.blocksSent) + " of " +
            std::to_string(outcome.blocksToSend) + " blocks";
  if (outcome.end == device::UploadEnd::EncodeFailed)
    return line + ": " + toTerminal(resources::uploadFailureText(outcome));
  return line + ": " + sendFailure(target, outcome.result);
}

// Every board at once, each on its own link and pace. On a terminal one line shows every board
// and is redrawn in place; into a pipe or a file each board's phase gets a line as it changes.
// At the end one line per board says what it got; the command fails unless every board got the
// whole stream.
void runSeveralUploads(const UploadOptions& o, Engine& engine, std::vector<device::Board> targets) {
  std::string names;
  for (const device::Board& t : targets) names += (names.empty() ? "" : ", ") + t.name;
  say("uploading " + o.script + " to " + std::to_string(targets.size()) + " boards: " + names);
  const bool tty = platform::isTerminal(platform::StandardStream::Output);
  const bool escapes = tty && platform::terminalReadsEscapes(platform::StandardStream::Output);
  std::size_t shownBefore = 0;
  const platform::InterruptGuard interrupts;
  const auto start = std::chrono::steady_clock::now();
  device::UploadEngine uploads;
  const auto prepared =
      device::prepareUpload(engine.render.store, engine.stream, engine.render.rng);
  std::vector<device::JobId> ids;
  for (const device::Board& t : targets) ids.push_back(uploads.startUpload(t, prepared));
  const auto snapshots = [&] {
    std::vector<device::JobSnapshot> now;
    for (device::JobId id : ids) now.push_back(*uploads.snapshot(id));
    return now;
  };
  std::vector<std::string> shown(targets.size());
  std::string lastLine;
  for (bool running = true; running;) {
    interrupts.sleepUntil(std::chrono::steady_clock::now() + kPollPeriod);
    if (interrupts.requested())
      for (device::JobId id : ids) uploads.stop(id);
    const std::vector<device::JobSnapshot> now = snapshots();
    running = std::any_of(now.begin(), now.end(), [](const auto& b) { return !b.ended; });
    if (tty) {
      std::string line;
      for (const device::JobSnapshot& b : now)
        line += (line.empty() ? "" : "  |  ") + b.name + " " + boardStep(b);
      if (line != lastLine) print(redrawLine(line, escapes, shownBefore));
      lastLine = line;
      continue;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      const std::string state = boardState(now[i]);
      if (state != shown[i]) say(now[i].name + ": " + state);
      shown[i] = state;
    }
  }
  if (tty && !lastLine.empty()) print("\n");
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::vector<device::JobSnapshot> end = snapshots();
  std::size_t failed = 0;
  std::size_t unconfirmed = 0;
  std::uint32_t blocks = 0;
  for (std::size_t i = 0; i < end.size(); ++i) {
    const device::UploadEnd how = end[i].outcome.end;
    if (how == device::UploadEnd::Done || how == device::UploadEnd::Sent)
      say(boardResult(end[i], targets[i]));
    else
      tell(boardResult(end[i], targets[i])), ++failed;
    if (how == device::UploadEnd::Sent) ++unconfirmed;
    blocks = std::max(blocks, end[i].outcome.blocksToSend);
  }
  const double floor =
      device::kEraseTicks * 0.01 + platform::lineSeconds(std::uint64_t(blocks) * 256);
  say("sent to " + std::to_string(end.size() - failed) + " of " + std::to_string(end.size()) +
      " boards in " + secondsText(took) + " s (one board at the line's speed: at least " +
      secondsText(floor) + " s)");
  const device::MemoryBudget& budget = prepared->budget;
  if (budget.frames > 0) say(memoryReport(budget));
  if (budget.cut() && failed < end.size()) tell(toTerminal(resources::streamCutMessage(budget)));
  if (interrupts.requested()) throw CliError("interrupted: the boards' streams are incomplete");
  if (failed > 0)
    throw CliError(std::to_string(failed) + " of " + std::to_string(end.size()) +
                   " boards did not receive the whole stream");
  if (unconfirmed > 0)
    throw CliUnconfirmed(std::to_string(unconfirmed) + " of " + std::to_string(end.size()) +
                         " boards: sent, not confirmed (a raw tcp:// server cannot show that its "
                         "board took the bytes)");
}

// ---- clock, calibrate, options ---------------------------------------------------------------

// The end of a command sent to several boards: failures were told board by board; one line
// then says how many did not get it.
void failedOn(std::size_t failed, std::size_t boards) {
  if (failed == 0) return;
  throw CliError(std::to_string(failed) + " of " + std::to_string(boards) +
                 " boards did not receive it");
}

// After a board's "... sent to TARGET": ", not confirmed" when the link could see the packet
// reach only the server's system (raw tcp://).
std::string notConfirmed(const platform::SendResult& sent) {
  return sent.unconfirmed() ? ", not confirmed (" + netCauseWords(sent) + ")" : "";
}

// The end of a board command that failed on no board: the exit status of "sent, not
// confirmed" when any board's packet was.
void unconfirmedOn(const std::vector<device::Board>& targets,
                   const std::vector<platform::SendResult>& results) {
  std::size_t unconfirmed = 0;
  const device::Board* one = nullptr;
  for (std::size_t i = 0; i < results.size(); ++i)
    if (results[i].unconfirmed()) ++unconfirmed, one = &targets[i];
  if (unconfirmed == 1 && targets.size() == 1) throw CliUnconfirmed(unconfirmedWords(*one));
  if (unconfirmed > 0)
    throw CliUnconfirmed(std::to_string(unconfirmed) + " of " + std::to_string(targets.size()) +
                         " boards: sent, not confirmed (a raw tcp:// server cannot show that its "
                         "board took the bytes)");
}

// Sends one command packet to every board, each as a job of its own. The network boards go at
// once, side by side: a stalled server holds up no other board, and they take one send limit
// however many stall. The serial boards go one after another meanwhile, as they always have
// (two names of one device then both arrive instead of one finding the port taken by the
// other). The results come in the boards' order.
std::vector<platform::SendResult> sendToEvery(const std::vector<device::Board>& targets,
                                              const device::CommandPacket& packet) {
  device::UploadEngine jobs;
  const auto send = [packet](const device::Link& link) {
    return device::sendCommand(packet, link);
  };
  const auto serial = [](const device::Board& b) {
    return b.target.kind == device::TargetKind::Port || b.target.kind == device::TargetKind::Device;
  };
  std::vector<std::optional<device::JobId>> ids(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (!serial(targets[i])) ids[i] = jobs.startCommand(targets[i], send);
  const platform::InterruptGuard interrupts;
  const auto wait = [&](device::JobId id) {
    while (!jobs.waitEnded(id, std::chrono::steady_clock::now() + kPollPeriod))
      if (interrupts.requested())
        for (const auto& each : ids)
          if (each) jobs.stop(*each);
  };
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!serial(targets[i]) || interrupts.requested()) continue;
    ids[i] = jobs.startCommand(targets[i], send);
    wait(*ids[i]);
  }
  std::vector<platform::SendResult> results;
  for (const auto& id : ids) {
    if (!id) {
      results.push_back({platform::ResultKind::Stopped, ""});
      continue;
    }
    wait(*id);
    results.push_back(jobs.snapshot(*id)->sent);
  }
  return results;
}

void runClock(const PortOptions& o) {
  const std::vector<device::Board> targets = openTargets(o, loadCurrentSettings());
  const platform::LocalTime t = platform::localNow();
  char text[80];
  std::snprintf(text, sizeof text, "clock %04d-%02d-%02d %02d:%02d:%02d day %d sent to ", t.year,
                t.month, t.day, t.hour, t.minute, t.second, t.dayOfWeek);
  std::size_t failed = 0;
  const std::vector<platform::SendResult> results = sendToEvery(targets, device::clockPacket(t));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const device::Board& target = targets[i];
    const platform::SendResult& r = results[i];
    if (!r.ok() && targets.size() == 1) sendFailed(target, r);
    if (r.ok())
      say(text + target.name + notConfirmed(r));
    else
      tell(sendFailure(target, r)), ++failed;
  }
  failedOn(failed, targets.size());
  unconfirmedOn(targets, results);
}

// Keeps a setting that was sent in nelvik.cfg. A file that exists but could not be read is
// never written over: the user's port and other settings may be in it. Returns what went
// wrong, or nothing when the setting was kept.
std::optional<std::string> keepSetting(const device::Settings& settings,
                                       device::SettingsLoad load) {
  if (load == device::SettingsLoad::Unreadable)
    return std::string("nelvik.cfg exists but cannot be read, so it was left as it is");
  const platform::Result saved = device::saveSettings(settings);
  if (!saved.ok()) return toTerminal(resources::kSettingsSaveFailed) + " (" + saved.detail + ")";
  return std::nullopt;
}

// A setting of calibrate or options, sent and kept.
struct SettingSent {
  device::Settings settings;  // nelvik.cfg as read, with the value that was sent
  std::vector<device::Board> targets;
  std::vector<platform::SendResult> results;  // one per target
  std::optional<std::string> notKept;         // why nelvik.cfg does not hold the value
};

// Sends a setting to the port given, else to the one in nelvik.cfg, as the board dialogs do:
// `command` stores the value in the settings and gives the packet; whatever the outcome of its
// sends, the value is then kept in nelvik.cfg.
SettingSent sendSetting(const PortOptions& port,
                        const std::function<device::CommandPacket(device::Settings&)>& command) {
  SettingSent s;
  const device::SettingsLoad load = device::loadSettingsFile(s.settings);
  s.targets = openTargets(port, s.settings);
  s.results = sendToEvery(s.targets, command(s.settings));
  s.notKept = keepSetting(s.settings, load);
  return s;
}

// The end of calibrate and options: what reached the board (or why nothing did), then whether
// the setting was kept; either failure fails the command.
void reportSentAndKept(const SettingSent& s, const std::string& what) {
  std::size_t failed = 0;
  for (std::size_t i = 0; i < s.targets.size(); ++i) {
    const device::Board& target = s.targets[i];
    const platform::SendResult& sent = s.results[i];
    if (sent.ok())
      say(what + " sent to " + target.name + notConfirmed(sent) +
          (s.notKept ? "" : "; saved in nelvik.cfg"));
    else if (s.notKept || s.targets.size() > 1)
      tell(sendFailure(target, sent)), ++failed;
  }
  if (s.notKept) throw CliError("the setting could not be kept in nelvik.cfg: " + *s.notKept);
  if (s.targets.size() == 1 && !s.results[0].ok()) sendFailed(s.targets[0], s.results[0]);
  failedOn(failed, s.targets.size());
  unconfirmedOn(s.targets, s.results);
}

struct CalibrateOptions {
  std::string value;
  PortOptions port;
};

void runCalibrate(const CalibrateOptions& o) {
  std::string field = o.value;
  const SettingSent s = sendSetting(o.port, [&field](device::Settings& settings) {
    return device::calibrationCommand(field, settings.calibration);
  });
  if (field != o.value) say("calibration " + o.value + " is out of range; " + field + " is used");
  if (!device::readCalibration(o.value).wholeNumber)
    say("calibration '" + o.value + "' is not a whole number; 0 is used");
  reportSentAndKept(s, "calibration " + std::to_string(s.settings.calibration) +
                           " ms per hour (count " +
                           std::to_string(device::calibrationCount(s.settings.calibration)) + ")");
}

struct OptionsOptions {
  device::BoardOptions options;
  PortOptions port;
};

void runOptions(const OptionsOptions& o) {
  const SettingSent s = sendSetting(o.port, [&o](device::Settings& settings) {
    return device::boardOptionsCommand(o.options, settings.optionBits);
  });
  char bits[8];
  std::snprintf(bits, sizeof bits, "0x%02X", s.settings.optionBits);
  reportSentAndKept(s, std::string("options ") + bits);
}

}  // namespace

void addDeviceCommands(CLI::App& app) {
  {
    const auto [cmd, o] = addCommand<EncodeOptions>(
        app, "encode",
        "Compile a command file and write the stream the board receives (StreamImage bytes "
        "0..size-1). The stream header packet is sent only with --port or --device.",
        runEncode);
    addScriptArgument(cmd, o.script);
    cmd->add_option("-o,--output", o.out, "Stream file to write")->required();
    addPortOptions(cmd, o.port);
  }
  {
    const auto [cmd, o] = addCommand<UploadOptions>(
        app, "upload",
        "Compile a command file and load it into the board: the erase packet, a 5 s pause, the "
        "stream header and the stream in 256-byte blocks, one per 10 ms tick. Exit status (of "
        "clock, calibrate and options as well): 0 when every board got it, 1 when any failed, 3 "
        "(sent, not confirmed) when none failed but a raw tcp:// server could not show that its "
        "board took the bytes",
        runUpload);
    addScriptArgument(cmd, o.script);
    addPortOptions(cmd, o.port);
  }
  {
    const auto [cmd, o] = addCommand<PortOptions>(
        app, "clock", "Set the board's clock to this computer's local time", runClock);
    addPortOptions(cmd, o);
  }
  {
    const auto [cmd, o] = addCommand<CalibrateOptions>(
        app, "calibrate",
        "Correct the board's clock by VALUE milliseconds per hour (-935..935; a larger value is "
        "clamped, text that is not a whole number counts as 0) and keep it in nelvik.cfg",
        runCalibrate);
    cmd->add_option("VALUE", o.value, "Milliseconds per hour, e.g. -100 or +100")->required();
    addPortOptions(cmd, o.port);
  }
  {
    const auto [cmd, o] = addCommand<OptionsOptions>(
        app, "options",
        "Send the board's display options (the options not given are switched off) and keep "
        "them in nelvik.cfg",
        runOptions);
    cmd->add_flag("--video", o.options.showVideo, "Show the video (bit 0)");
    cmd->add_flag("--clock", o.options.showClock, "Show the time (bit 1)");
    cmd->add_flag("--seconds", o.options.showClockSeconds, "Show the seconds of the time (bit 2)");
    cmd->add_flag("--temperature", o.options.showTemperature, "Show the temperature (bit 3)");
    cmd->add_flag("--decimal", o.options.showTemperatureDecimal,
                  "Show the temperature's decimal place (bit 4)");
    addPortOptions(cmd, o.port);
  }
}

}  // namespace nelvik::cli
