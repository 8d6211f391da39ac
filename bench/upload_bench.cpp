// How close an upload comes to the board's line. The upload state machine (the one the desktop
// dialog and nelvik-cli run) sends, with real 10 ms ticks, to a simulated board on a
// pseudo-terminal that reads no faster than the line delivers (57600 baud, 11 bit times a
// byte). Uploads:
//
//   Upload/Demo         demo/demo.txt compiled with the program's fonts
//   Upload/FullMemory   6000 frames that all differ: a stream of 1008 blocks (1009 sent)
//   Upload/WineDemo     the demo uploaded by nelvik-cli.exe of the Windows build under Wine,
//                       through COM1 of a Wine prefix mapped to the board's pseudo-terminal
//                       (only in a build told where the Windows build is:
//                       -DNELVIK_WINDOWS_BUILD_DIR=...)
//
// Floor: the 5 s erase pause + blocks sent x 256 x 11 / 57600 s, the least any upload can take.
// Wall: from the press until the last block's send has returned: the program's link (the one
// the desktop program and nelvik-cli use) keeps the line's own clock, so a send returns only
// once the line can have carried its bytes, whatever the pseudo-terminal's buffer takes in.
// Counters: ratio = wall / floor (target: at most 1.02), wall_s, floor_s, blocks; idle_ms: wall
// - floor, the time the line stood idle (each send's open, configure and close and the tick
// after it, as the line sees it); board_ratio: the same ratio with the time the paced board
// took the last byte. Under Wine the press is not seen from outside: the wall runs from the
// erase packet's arrival at the board to the board's last byte, and cli_ratio is the figure
// nelvik-cli.exe prints itself.
//
// Each upload takes about as long as its floor (the full one about 55 s); three runs each.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/command_packet.h"
#include "device/line_pace.h"
#include "device/stream_decoder.h"
#include "device/upload.h"
#include "paced_board.h"
#include "platform/line.h"
#include "platform/pty.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace {

using namespace nelvik;
using bench::NoView;
using bench::PacedBoard;
using Clock = std::chrono::steady_clock;

constexpr auto kTickPeriod = std::chrono::milliseconds(10);

// Sums over the runs of one benchmark, shown as averages.
struct Totals {
  double ratio = 0, wall = 0, floor = 0, idleMs = 0, blocks = 0, boardRatio = 0;
  // One run: the wall and board times in seconds, the blocks sent. Returns the floor.
  double add(benchmark::State& state, double wallSeconds, double boardSeconds,
             std::uint32_t blocksSent) {
    const double least = device::kEraseTicks * 0.01 +
                         platform::lineSeconds(std::uint64_t{blocksSent} * device::kBlockBytes);
    state.SetIterationTime(wallSeconds);
    ratio += wallSeconds / least;
    wall += wallSeconds;
    floor += least;
    idleMs += (wallSeconds - least) * 1000;
    boardRatio += boardSeconds / least;
    blocks += blocksSent;
    return least;
  }
  void report(benchmark::State& state) const {
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["ratio"] = benchmark::Counter(ratio, average);
    state.counters["wall_s"] = benchmark::Counter(wall, average);
    state.counters["floor_s"] = benchmark::Counter(floor, average);
    state.counters["idle_ms"] = benchmark::Counter(idleMs, average);
    state.counters["blocks"] = benchmark::Counter(blocks, average);
    state.counters["board_ratio"] = benchmark::Counter(boardRatio, average);
  }
};

// One upload to a fresh paced board; adds its figures to `totals`.
void uploadOnce(benchmark::State& state, const char* name, const render::FrameStore& store,
                std::uint32_t frames, Totals& totals) {
  PacedBoard board;
  auto stream = std::make_unique<device::StreamImage>();
  render::Random rng;
  // The program's link to the board's device, counting what it sends.
  const device::SerialLink inner = device::linkForDevice(board.path());
  std::uint64_t sent = 0;
  std::uint32_t blocks = 0;
  device::SerialLink link;
  link.send = [&](std::span<const std::uint8_t> bytes) {
    platform::SendResult r = inner.send(bytes);
    if (!r.ok()) return r;
    sent += bytes.size();
    if (bytes.size() == device::kBlockBytes) ++blocks;
    return r;
  };
  NoView view;
  device::Upload upload;
  device::UploadContext context{store, *stream, rng, link, view};

  const Clock::time_point start = Clock::now();
  device::press(upload, context);
  auto next = Clock::now();
  while (upload.phase != device::UploadPhase::Idle) {
    next += kTickPeriod;
    const auto now = Clock::now();
    if (next > now)
      std::this_thread::sleep_until(next);
    else
      next = now;
    device::tick(upload, context);
  }
  const Clock::time_point end = Clock::now();
  if (!view.failure.empty()) {
    state.SkipWithError(("the upload failed: " + view.failure).c_str());
    return;
  }
  // The board decodes the stream once the blocks after the size have come.
  if (!board.waitForBytes(sent)) {
    state.SkipWithError("the board did not receive every byte");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const PacedBoard::Figures f = board.figures();
  if (!f.streamDone || f.framesDecoded < frames) {
    state.SkipWithError("the board did not decode the whole stream");
    return;
  }
  const double wall = std::chrono::duration<double>(end - start).count();
  const double boardWall = std::chrono::duration<double>(f.lastByte - start).count();
  const double floor = totals.add(state, wall, boardWall, blocks);
  // Every run on its own line too, so the spread of the three runs is seen.
  std::fprintf(stderr,
               "%s: wall %.3f s, floor %.3f s, ratio %.4f, idle %.1f ms, blocks %u; the board "
               "took the last byte at %.3f s (ratio %.4f)\n",
               name, wall, floor, wall / floor, (wall - floor) * 1000, blocks, boardWall,
               boardWall / floor);
}

void BM_UploadDemo(benchmark::State& state) {
  auto rs = std::make_unique<render::RenderState>();
  auto stream = std::make_unique<device::StreamImage>();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(NELVIK_FONT_DIR);  // the demo names its fonts by bare name
  if (!render::allocate(rs->store)) throw std::runtime_error("no memory for the frame store");
  const auto lines = script::readCommandFile(NELVIK_SOURCE_DIR "/demo/demo.txt");
  if (!lines) throw std::runtime_error("cannot read demo/demo.txt");
  render::loadFont(rs->glyphs, render::fontPath(render::listFonts(".").front()));
  script::compileScript(*rs, *lines);
  std::filesystem::current_path(previous);
  const std::uint32_t frames = device::memoryBudget(rs->store).framesKept;
  Totals totals;
  for (auto _ : state) uploadOnce(state, "Upload/Demo", rs->store, frames, totals);
  totals.report(state);
}

void BM_UploadFullMemory(benchmark::State& state) {
  render::FrameStore store;
  for (std::uint32_t i = 0; i < render::kSequenceFrames; ++i) {
    render::Frame frame{};
    frame[0] = i + 1;
    frame[95] = 0x800;
    store.sequence.push_back(frame);
  }
  store.frameCount = render::kSequenceFrames;
  const std::uint32_t frames = device::memoryBudget(store).framesKept;
  Totals totals;
  for (auto _ : state) uploadOnce(state, "Upload/FullMemory", store, frames, totals);
  totals.report(state);
}

// ---- the Windows build under Wine ----------------------------------------------------------

// Runs `command` through the shell: its standard output, or nothing when it failed.
std::optional<std::string> shell(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  return ::pclose(p) == 0 ? std::optional(out) : std::nullopt;
}

// A Wine prefix made for the bench (scripts/wine-prefix.sh) and a folder with the program's
// fonts and the demo, both removed at the end.
struct WineSetup {
  const std::string scripts = NELVIK_SOURCE_DIR "/scripts";
  std::string prefix;
  std::filesystem::path folder;
  WineSetup() {
    const auto made = shell("'" + scripts + "/wine-prefix.sh' create");
    if (!made) throw std::runtime_error("no Wine prefix");
    prefix = made->substr(0, made->find('\n'));
    folder = std::filesystem::path(prefix) / "demo";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(NELVIK_FONT_DIR))
      if (entry.path().extension() == ".ldf")
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    std::filesystem::copy_file(NELVIK_SOURCE_DIR "/demo/demo.txt", folder / "demo.txt");
  }
  ~WineSetup() { shell("'" + scripts + "/wine-prefix.sh' remove '" + prefix + "'"); }
};

void BM_UploadWineDemo(benchmark::State& state) {
  const std::string exe = NELVIK_WINDOWS_BUILD_DIR "/cli/nelvik-cli.exe";
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError(("no " + exe).c_str());
    return;
  }
  WineSetup wine;
  Totals totals;
  double cliRatio = 0;
  for (auto _ : state) {
    PacedBoard board;
    if (!shell("'" + wine.scripts + "/wine-prefix.sh' map-com '" + wine.prefix + "' 1 " +
               board.path())) {
      state.SkipWithError("cannot map COM1");
      return;
    }
    const auto out =
        shell("cd '" + wine.folder.string() + "' && WINEPREFIX='" + wine.prefix + "' '" +
              wine.scripts + "/wine-run.sh' '" + exe + "' upload demo.txt --port 1 2>&1");
    std::smatch m;
    static const std::regex summary(
        "and (\\d+) blocks in ([0-9.]+) s \\(at the line's speed at least ([0-9.]+) s\\)");
    if (!out || !std::regex_search(*out, m, summary)) {
      state.SkipWithError(("the upload failed: " + out.value_or("")).c_str());
      return;
    }
    const std::uint32_t blocks = static_cast<std::uint32_t>(std::stoul(m[1]));
    // The erase packet, the stream header and the blocks.
    if (!board.waitForBytes(2 * device::kPacketBytes +
                            std::uint64_t{blocks} * device::kBlockBytes)) {
      state.SkipWithError("the board did not receive every byte");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const PacedBoard::Figures f = board.figures();
    if (!f.streamDone) {
      state.SkipWithError("the board did not decode the stream");
      return;
    }
    const double wall = std::chrono::duration<double>(f.lastByte - f.firstByte).count();
    const double floor = totals.add(state, wall, wall, blocks);
    cliRatio += std::stod(m[2]) / std::stod(m[3]);
    std::fprintf(stderr,
                 "Upload/WineDemo: the board's line from the erase packet to the last byte %.3f s, "
                 "floor %.3f s, ratio %.4f, blocks %u; nelvik-cli.exe says %s s of at least %s s\n",
                 wall, floor, wall / floor, blocks, m[2].str().c_str(), m[3].str().c_str());
  }
  totals.report(state);
  state.counters["cli_ratio"] = benchmark::Counter(cliRatio, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_UploadDemo)
    ->Name("Upload/Demo")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_UploadFullMemory)
    ->Name("Upload/FullMemory")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// Only in a build that knows the Windows build.
const bool kWineBench = [] {
  if (std::string_view(NELVIK_WINDOWS_BUILD_DIR).empty()) return false;
  benchmark::RegisterBenchmark("Upload/WineDemo", BM_UploadWineDemo)
      ->Iterations(3)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
