// How close an upload comes to the board's line. The upload state machine (the one the desktop
// dialog and nelvik-cli run) sends, with real 10 ms ticks, to a simulated board on a
// pseudo-terminal that reads no faster than the line delivers (57600 baud, 11 bit times a
// byte). Two uploads:
//
//   Upload/Demo         demo/demo.txt compiled with the program's fonts
//   Upload/FullMemory   6000 frames that all differ: a stream of 1008 blocks (1009 sent)
//
// Floor: the 5 s erase pause + blocks sent x 256 x 11 / 57600 s, the least any upload can take.
// Wall: from the press until the line has delivered the last byte of the last block.
// Counters: ratio = wall / floor (target: at most 1.02), wall_s, floor_s, blocks; idle_ms: the
// time the line stood idle between the header and the last block (what each send's open,
// configure and close, the wait for the drain and the tick after it cost, as the board sees
// it); board_ratio: the same ratio with the time the paced board took the last byte.
//
// A pseudo-terminal buffers a few kilobytes and its drain returns at once, so a sender could
// run ahead of the line and hide its own costs in the buffer. The bench's link therefore keeps
// the line's clock itself, as a real port's transmitter does: a write starts when the line is
// free (or when it is made, after an idle line), each byte takes 11 bit times, and the send
// returns only once its last byte has left. Whatever the sender does between two blocks leaves
// the line idle, as on the real line, and a board thread that wakes late on a busy machine does
// not count against the sender. The board checks that every frame arrived.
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/line_pace.h"
#include "device/stream_decoder.h"
#include "device/upload.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace {

using namespace nelvik;
using Clock = std::chrono::steady_clock;

constexpr auto kTickPeriod = std::chrono::milliseconds(10);

// The simulated board on its own thread: paced reads, the board's decoder, and the times the
// bench needs.
class PacedBoard {
 public:
  PacedBoard() {
    std::string error;
    if (!platform::openPseudoTerminal(pty_, error)) throw std::runtime_error(error);
    thread_ = std::thread([this] { run(); });
  }
  ~PacedBoard() {
    stop_ = true;
    thread_.join();
    platform::closePseudoTerminal(pty_);
  }
  const std::string& path() const { return pty_.slavePath; }

  // Waits until the board has taken `bytes` bytes in all, at most half a minute. False when
  // they never came.
  bool waitForBytes(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return received_ >= bytes; });
  }

  struct Figures {
    Clock::time_point lastByte;
    bool streamDone = false;
    std::uint32_t framesDecoded = 0;
  };
  Figures figures() {
    std::lock_guard lock(mutex_);
    return figures_;
  }

 private:
  void run() {
    device::LinePace pace;
    device::BoardDecoder board;
    std::vector<device::BoardEvent> events;
    std::uint8_t buffer[device::kPaceChunk];
    while (!stop_) {
      const long n = device::readPaced(pty_, pace, buffer, sizeof buffer, 20);
      if (n < 0) return;
      if (n == 0) continue;
      events.clear();
      device::feed(board, std::span(buffer, static_cast<std::size_t>(n)), events);
      std::lock_guard lock(mutex_);
      received_ += static_cast<std::uint64_t>(n);
      figures_.lastByte = pace.free;
      for (const device::BoardEvent& e : events) {
        if (e.kind == device::BoardEventKind::StreamDone) {
          figures_.streamDone = true;
          figures_.framesDecoded = e.value;
        }
      }
      changed_.notify_all();
    }
  }

  platform::PseudoTerminal pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t received_ = 0;
  Figures figures_;
};

struct NoView : device::UploadView {
  void setStatus(const std::string&) override {}
  void setProgressRange(int) override {}
  void stepProgress() override {}
  void showMessage(const std::string& text) override { failure = text; }
  std::string failure;
};

// Sums over the runs of one benchmark, shown as averages.
struct Totals {
  double ratio = 0, wall = 0, floor = 0, idleMs = 0, blocks = 0, boardRatio = 0;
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
  // The port's transmitter: each write starts when the line is free (or when it is made, if
  // the line stood idle), takes 11 bit times a byte, and the send returns once it has left,
  // as a real port's drain returns. The sender's own clock, so a late board thread cannot
  // count against it.
  const auto byteTime = device::lineByteTime();
  Clock::time_point lineFree{};
  bool afterHeader = false;
  double idle = 0;
  std::uint64_t sent = 0;
  std::uint32_t blocks = 0;
  device::SerialLink link;
  link.send = [&](std::span<const std::uint8_t> bytes) {
    platform::SendResult r = platform::sendToPort(board.path(), bytes);
    if (!r.ok()) return r;
    const Clock::time_point written = Clock::now();  // the write was the send's last step
    if (afterHeader && written > lineFree)
      idle += std::chrono::duration<double>(written - lineFree).count();
    lineFree = std::max(lineFree, written) + byteTime * static_cast<long>(bytes.size());
    std::this_thread::sleep_until(lineFree);
    sent += bytes.size();
    afterHeader = afterHeader || (bytes.size() == 30 && bytes[18] == 4);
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
  const double wall = std::chrono::duration<double>(lineFree - start).count();
  const double boardWall = std::chrono::duration<double>(f.lastByte - start).count();
  const double floor =
      device::kEraseTicks * 0.01 + device::lineSeconds(std::uint64_t{blocks} * device::kBlockBytes);
  state.SetIterationTime(wall);
  totals.ratio += wall / floor;
  totals.wall += wall;
  totals.floor += floor;
  totals.idleMs += idle * 1000;
  totals.boardRatio += boardWall / floor;
  totals.blocks += blocks;
  // Every run on its own line too, so the spread of the three runs is seen.
  std::fprintf(stderr,
               "%s: wall %.3f s, floor %.3f s, ratio %.4f, idle %.1f ms, blocks %u; the board "
               "took the last byte at %.3f s (ratio %.4f)\n",
               name, wall, floor, wall / floor, idle * 1000, blocks, boardWall, boardWall / floor);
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

}  // namespace

BENCHMARK_MAIN();
