// nelvik-cli board: a simulated LED display board on a pseudo-terminal. It prints one line for
// everything that arrives (packets, stream blocks, garbage) and rebuilds the uploaded video, so
// uploads and board commands can be checked without the board.
#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "cli/common.h"
#include "device/line_pace.h"
#include "device/stream_decoder.h"
#include "platform/pty.h"
#include "platform/terminal.h"
#include "preview/gif_file.h"
#include "preview/led_surface.h"

namespace nelvik::cli {

namespace {

constexpr int kPollMilliseconds = 100;  // how often a stop request is noticed

struct BoardOptions {
  std::string link;
  std::string gif;
  int count = 0;  // stop after this many packets; 0: run until stopped
  bool exitAfterUpload = false;
  int idleMs = 1000;
  bool pace = false;  // read no faster than the board's line delivers
};

// The symlink at `path` to the board's line, replacing an old symlink (never a real file), and
// removed again when the board stops, if it still points at this board's line.
class LinkName {
 public:
  LinkName(std::string path, const std::string& target) : path_(std::move(path)), target_(target) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path_, error);
    if (!error && fs::exists(status)) {
      if (!fs::is_symlink(status))
        throw CliError(path_ + " exists and is not a symlink; choose another --link");
      fs::remove(path_, error);
    }
    fs::create_symlink(target_, path_, error);
    if (error) throw CliError(path_ + ": cannot create the link: " + error.message());
  }
  ~LinkName() {
    std::error_code error;
    if (std::filesystem::read_symlink(path_, error) == target_)
      std::filesystem::remove(path_, error);
  }
  LinkName(const LinkName&) = delete;
  LinkName& operator=(const LinkName&) = delete;

 private:
  std::string path_;
  std::string target_;
};

struct PseudoTerminalGuard {
  platform::PseudoTerminal pty;
  ~PseudoTerminalGuard() { platform::closePseudoTerminal(pty); }
};

// The received video as an animated GIF drawn like the preview: each record shown for as many
// frames as it stands for.
void writeGif(const std::string& path, const device::DecodedStream& stream) {
  preview::GifFile gif(path, 1);
  int pictures = 0;
  for (const device::DecodedRun& run : stream.runs) {
    if (run.count == 0) continue;
    gif.addFrame(device::frameOf(run),
                 static_cast<int>(run.count) * preview::kCentisecondsPerFrame);
    ++pictures;
  }
  // A stream of nothing but empty records: one dark picture.
  if (pictures == 0) gif.addFrame(render::Frame{}, preview::kCentisecondsPerFrame);
  if (!gif.commit()) throw CliError(gif.error());
  say("gif " + path + " (" + std::to_string(stream.frameCount) + " frames)");
}

bool isPacket(device::BoardEventKind kind) {
  using K = device::BoardEventKind;
  return kind == K::Erase || kind == K::StreamHeader || kind == K::Clock ||
         kind == K::Calibration || kind == K::Options;
}

void runBoard(const BoardOptions& o) {
  if (!o.gif.empty()) refuseProgramFile(o.gif);
  PseudoTerminalGuard guard;
  std::string error;
  if (!platform::openPseudoTerminal(guard.pty, error))
    throw CliError("cannot open a pseudo-terminal: " + error);
  const LinkName name(o.link, guard.pty.slavePath);

  // Ctrl-C or a kill ends the listening between two reads.
  const platform::InterruptGuard interrupt;
  say("board listening on " + o.link + " -> " + guard.pty.slavePath +
      " (57600 baud, 8 data bits, no parity, 2 stop bits" +
      (o.pace ? ", paced: 11 bit times a byte)" : ")"));

  using Clock = std::chrono::steady_clock;
  device::BoardDecoder board;
  std::vector<device::BoardEvent> events;
  std::vector<std::uint8_t> buffer(4096);
  Clock::time_point lastByte = Clock::now();
  bool quiet = true;  // lineIdle has run since the last byte
  int packets = 0;
  bool done = false;
  device::LinePace pace;
  while (!done && !interrupt.requested()) {
    const long n =
        o.pace ? device::readPaced(guard.pty, pace, buffer.data(), buffer.size(), kPollMilliseconds)
               : platform::readPseudoTerminal(guard.pty, buffer.data(), buffer.size(),
                                              kPollMilliseconds);
    if (n < 0) throw CliError("the board's line failed");
    events.clear();
    if (n > 0) {
      device::feed(board, std::span(buffer).first(static_cast<std::size_t>(n)), events);
      lastByte = Clock::now();
      quiet = false;
    } else if (!quiet && Clock::now() - lastByte >= std::chrono::milliseconds(o.idleMs)) {
      device::lineIdle(board, events);
      quiet = true;
    }
    for (const device::BoardEvent& event : events) {
      say(device::describe(event));
      if (event.kind == device::BoardEventKind::StreamDone && !o.gif.empty() && board.lastStream)
        writeGif(o.gif, *board.lastStream);
      if (isPacket(event.kind) && o.count > 0 && ++packets >= o.count) done = true;
      if (o.exitAfterUpload && (event.kind == device::BoardEventKind::StreamDone ||
                                event.kind == device::BoardEventKind::StreamCut))
        done = true;
    }
  }
  say("board stopped");
}

}  // namespace

void addBoardCommand(CLI::App& app) {
  const auto [cmd, o] = addCommand<BoardOptions>(
      app, "board",
      "Simulate the LED display board on a pseudo-terminal: print every packet and stream block "
      "that arrives and rebuild the uploaded frames. Stop with Ctrl-C.",
      runBoard);
  cmd->add_option("--link", o.link,
                  "Symlink to create for the board's line, e.g. COM1 in the folder where "
                  "'upload --port 1' runs (an old symlink there is replaced)")
      ->required();
  cmd->add_option("--gif", o.gif, "Write every received video to this animated GIF");
  auto* count = cmd->add_option("--count", o.count,
                                "Stop after this many packets (erase, header, clock, calibration, "
                                "options)")
                    ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  cmd->add_flag("--exit-after-upload", o.exitAfterUpload,
                "Stop once a stream has been received (or has ended early)")
      ->excludes(count);
  cmd->add_flag("--pace", o.pace,
                "Read the line no faster than the board's serial port delivers it (57600 baud, "
                "11 bit times a byte: 48.9 ms a block), so a sender waits as for the real board");
  cmd->add_option("--idle-ms", o.idleMs,
                  "Quiet time after which a cut packet or an unfinished stream is given up")
      ->check(CLI::Range(10, 60000))
      ->capture_default_str();
}

}  // namespace nelvik::cli
