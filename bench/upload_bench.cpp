// How close an upload comes to the board's line. The upload state machine (the one the desktop
// dialog and nelvik-cli run) sends, with real 10 ms ticks, to a simulated board on a
// pseudo-terminal that reads no faster than the line delivers (57600 baud, 11 bit times a
// byte). Uploads:
//
//   Upload/Demo         demo/demo.txt compiled with the program's fonts
//   Upload/FullMemory   6000 frames that all differ: a stream of 1008 blocks (1009 sent)
//
// Floor: the 5 s erase pause + blocks sent x 256 x 11 / 57600 s, the least any upload can take.
// Wall: from the press until the last block's send has returned: the program's link (the one
// the desktop program and nelvik-cli use) keeps the line's own clock, so a send returns only
// once the line can have carried its bytes, whatever the pseudo-terminal's buffer takes in.
// Counters: ratio = wall / floor (target: at most 1.02), wall_s, floor_s, blocks; idle_ms: wall
// - floor, the time the line stood idle (each send's open, configure and close and the tick
// after it, as the line sees it); board_ratio: the same ratio with the time the paced board
// took the last byte.
//
// Each upload takes about as long as its floor (the full one about 55 s); three runs each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "demo.h"
#include "device/upload.h"
#include "device/upload_engine.h"
#include "paced_board.h"
#include "platform/line.h"
#include "render/render_state.h"

namespace {

using namespace nelvik;
using bench::PacedBoard;
using Clock = std::chrono::steady_clock;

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
  const device::Link inner = device::linkForDevice(board.path());
  std::uint64_t sent = 0;
  std::uint32_t blocks = 0;
  device::Link link;
  link.send = [&](std::span<const std::uint8_t> bytes) {
    platform::SendResult r = inner.send(bytes);
    if (!r.ok()) return r;
    sent += bytes.size();
    if (bytes.size() == device::kBlockBytes) ++blocks;
    return r;
  };
  // The upload as every view runs it: one job of the engine, at its own tick.
  device::UploadEngine engine;
  const Clock::time_point start = Clock::now();
  const device::JobId id = engine.startUpload(device::boardWithLink(board.path(), link),
                                              device::prepareUpload(store, *stream, rng));
  while (!engine.waitEnded(id, Clock::now() + std::chrono::seconds(1))) {
  }
  const Clock::time_point end = Clock::now();
  const device::UploadOutcome outcome = engine.snapshot(id)->outcome;
  if (outcome.end != device::UploadEnd::Done) {
    state.SkipWithError(("the upload failed: " + outcome.result.detail).c_str());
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
  const auto rs = bench::compiledDemo();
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
