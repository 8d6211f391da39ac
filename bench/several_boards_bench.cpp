// Three boards loaded at once, each on its own link and pace (device/upload_engine.h): one on a
// serial line, one through ser2net in raw TCP, one through ser2net with RFC 2217, each board a
// simulated board on a pseudo-terminal that reads no faster than the real line delivers (57600
// baud, 11 bit times a byte). ser2net is started by the bench on 127.0.0.1 on ports it picks and
// stopped by its pid at the end.
//
//   SeveralBoards/Demo   demo/demo.txt compiled with the program's fonts, to all three boards
//
// Floor: one board's line floor, the 5 s erase pause + blocks sent x 256 x 11 / 57600 s.
// Wall: from the start until the last board's last send has returned. Counters: ratio = wall /
// floor (target: at most 1.05: three boards take as long as one), wall_s, floor_s, blocks, and
// slowest_board_ratio: the board whose paced line took its last byte last, against the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo.h"
#include "device/net_link.h"
#include "device/target.h"
#include "device/upload_engine.h"
#include "paced_board.h"
#include "platform/line.h"
#include "render/render_state.h"
#include "tests/ser2net_server.h"
#include "tests/temp_dir.h"

namespace {

using namespace nelvik;
using bench::PacedBoard;
using Clock = std::chrono::steady_clock;

device::Board networkBoard(device::TargetKind kind, int port) {
  device::Target target;
  target.kind = kind;
  target.host = "127.0.0.1";
  target.tcpPort = port;
  return device::Board{device::targetText(target), target, [target](std::stop_token stop) {
                         return device::linkForTarget(target, stop);
                       }};
}

void BM_SeveralBoardsDemo(benchmark::State& state) {
  if (!std::filesystem::exists(testing::kSer2netPath)) {
    state.SkipWithError("no /usr/sbin/ser2net (Debian package ser2net)");
    return;
  }
  const auto rs = bench::compiledDemo();

  // ser2net's files, removed at the end.
  const testing::TempDir folder("nelvik_bench_ser2net");
  double ratio = 0, wall = 0, floor = 0, blocks = 0, slowest = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<PacedBoard>> boards;
    for (int i = 0; i < 3; ++i) boards.push_back(std::make_unique<PacedBoard>());
    const int rfc2217 = testing::freeLoopbackPort(), tcp = testing::freeLoopbackPort();
    const testing::Ser2net server(folder.path,
                                  {{"telnet(rfc2217),tcp", rfc2217, boards[1]->path(), "9600n81"},
                                   {"tcp", tcp, boards[2]->path(), "57600n82"}});
    if (!server.listening()) {
      state.SkipWithError(("ser2net does not listen: " + server.log()).c_str());
      return;
    }
    auto stream = std::make_unique<device::StreamImage>();
    render::Random rng;
    std::vector<device::Board> links = {
        device::boardWithLink(boards[0]->path(), device::linkForDevice(boards[0]->path())),
        networkBoard(device::TargetKind::Rfc2217, rfc2217),
        networkBoard(device::TargetKind::Tcp, tcp)};

    const Clock::time_point start = Clock::now();
    device::UploadEngine uploads;
    const auto prepared = device::prepareUpload(rs->store, *stream, rng);
    std::vector<device::JobId> ids;
    for (device::Board& b : links) ids.push_back(uploads.startUpload(std::move(b), prepared));
    for (device::JobId id : ids)
      while (!uploads.waitEnded(id, Clock::now() + std::chrono::milliseconds(2))) {
      }
    const Clock::time_point end = Clock::now();
    std::vector<device::JobSnapshot> done;
    for (device::JobId id : ids) done.push_back(*uploads.snapshot(id));
    // The raw TCP board ends "sent, not confirmed": its server cannot show that it read.
    for (const device::JobSnapshot& b : done) {
      if (b.outcome.end != device::UploadEnd::Done && b.outcome.end != device::UploadEnd::Sent) {
        state.SkipWithError((b.name + ": the upload failed: " + b.outcome.result.detail).c_str());
        return;
      }
    }
    const std::uint32_t sent = done.front().outcome.blocksSent;
    const std::uint64_t bytes =
        2 * device::kPacketBytes + std::uint64_t{sent} * device::kBlockBytes;
    Clock::time_point lastByte = start;
    for (auto& board : boards) {
      if (!board->waitForBytes(bytes)) {
        state.SkipWithError("a board did not receive every byte");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const PacedBoard::Figures f = board->figures();
      if (!f.streamDone) {
        state.SkipWithError("a board did not decode the stream");
        return;
      }
      lastByte = std::max(lastByte, f.lastByte);
    }
    const double w = std::chrono::duration<double>(end - start).count();
    const double least = device::kEraseTicks * 0.01 +
                         platform::lineSeconds(std::uint64_t{sent} * device::kBlockBytes);
    const double board = std::chrono::duration<double>(lastByte - start).count();
    state.SetIterationTime(w);
    ratio += w / least;
    wall += w;
    floor += least;
    blocks += sent;
    slowest += board / least;
    std::fprintf(stderr,
                 "SeveralBoards/Demo: 3 boards, wall %.3f s, one board's floor %.3f s, ratio %.4f, "
                 "blocks %u each; the slowest board took its last byte at %.3f s (ratio %.4f)\n",
                 w, least, w / least, sent, board, board / least);
  }
  const auto average = benchmark::Counter::kAvgIterations;
  state.counters["ratio"] = benchmark::Counter(ratio, average);
  state.counters["wall_s"] = benchmark::Counter(wall, average);
  state.counters["floor_s"] = benchmark::Counter(floor, average);
  state.counters["blocks"] = benchmark::Counter(blocks, average);
  state.counters["slowest_board_ratio"] = benchmark::Counter(slowest, average);
}

BENCHMARK(BM_SeveralBoardsDemo)
    ->Name("SeveralBoards/Demo")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
