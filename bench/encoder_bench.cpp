// The stream encoder over a full sequence: 6000 frames that all differ (the longest stream,
// cut at the board's memory) and 6000 equal frames (runs of 255).
#include <benchmark/benchmark.h>

#include <memory>

#include "device/stream_encoder.h"

namespace {

using namespace nelvik;

void encodeSequence(benchmark::State& state, bool allDiffer) {
  render::FrameStore store;
  if (!render::allocate(store)) {
    state.SkipWithError("frame store not allocated");
    return;
  }
  // Distinct frames use (f*31+c)&0xFFF, so neighbouring frames never match. Equal frames all hold
  // 0x0F0.
  for (int f = 0; f < render::kSequenceFrames; ++f)
    for (int c = 0; c < render::kBoardColumns; ++c)
      store.sequence[f][c] =
          allDiffer ? static_cast<render::ColumnWord>((f * 31 + c) & 0xFFF) : 0x0F0u;
  // Marks every frame as used so encode walks the full sequence.
  store.frameCount = render::kSequenceFrames;
  auto stream = std::make_unique<device::StreamImage>();
  render::Random rng;
  // The link's callback ignores the bytes and returns an empty result, so no I/O is timed.
  device::Link link{[](std::span<const std::uint8_t>) { return platform::SendResult{}; }};
  for (auto _ : state) {
    // Store, stream and rng are reused across iterations, and only encode is inside the timed
    // loop.
    const device::EncodeResult result = device::encode(store, *stream, rng, link);
    benchmark::DoNotOptimize(result.recordBytes);
  }
}

void BM_EncodeDistinctFrames(benchmark::State& state) {
  encodeSequence(state, true);
}
void BM_EncodeEqualFrames(benchmark::State& state) {
  encodeSequence(state, false);
}

BENCHMARK(BM_EncodeDistinctFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeEqualFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
