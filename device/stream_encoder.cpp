#include "device/stream_encoder.h"

#include <algorithm>
#include <new>
#include <vector>

#include "device/command_packet.h"

namespace nelvik::device {

namespace {

// Record kinds the board reads.
constexpr std::uint8_t kDarkRunKind = 1;
constexpr std::uint8_t kLitRunKind = 2;

// One run of equal frames. The columns are those of sequence slot `frame` (every frame of the
// run has the same 96 board columns), so the run list stays small.
struct StreamRun {
  std::uint32_t frame = 0;  // sequence slot whose columns the run shows
  std::uint32_t count = 1;  // frames the run stands for, 1..255
  std::uint8_t kind = 0;    // 1, 2 or 98..254 once assigned
};

bool sameBoardColumns(const render::Frame& a, const render::Frame& b) {
  return std::equal(a.begin(), a.begin() + render::kBoardColumns, b.begin());
}

bool darkBoardColumns(const render::Frame& frame) {
  return std::all_of(frame.begin(), frame.begin() + render::kBoardColumns,
                     [](render::ColumnWord column) { return column == 0; });
}

std::vector<StreamRun> buildRuns(const render::FrameStore& store, std::size_t lastSlot) {
  std::vector<StreamRun> runs;
  runs.reserve(lastSlot + 1);
  runs.push_back(StreamRun{0, 1, 0});
  for (std::size_t slot = 1; slot <= lastSlot; ++slot) {
    if (!sameBoardColumns(store.sequence[slot], store.sequence[slot - 1])) {
      runs.push_back(StreamRun{static_cast<std::uint32_t>(slot), 1, 0});
      continue;
    }
    StreamRun& run = runs.back();
    ++run.count;
    // The board takes at most 255 frames per run; the frame that fills a run also opens the
    // next one, so it is counted in both.
    if (run.count == kMaxRunLength)
      runs.push_back(StreamRun{static_cast<std::uint32_t>(slot), 1, 0});
  }
  return runs;
}

void assignKinds(const render::FrameStore& store, std::vector<StreamRun>& runs,
                 render::Random& rng) {
  // Draws only for lit single frames, in run order: the same script then gives the same stream
  // in every run of the program.
  for (StreamRun& run : runs) {
    if (darkBoardColumns(store.sequence[run.frame]))
      run.kind = kDarkRunKind;
    else if (run.count == 1)
      run.kind = static_cast<std::uint8_t>(rng.next() % 157u + 98u);
    else
      run.kind = kLitRunKind;
  }
}

std::uint8_t* putColumns(std::uint8_t* out, const render::Frame& frame) {
  for (int c = 0; c < render::kBoardColumns; ++c) {
    *out++ = static_cast<std::uint8_t>(frame[c] >> 8);  // rows 8..11 (and 12..15)
    *out++ = static_cast<std::uint8_t>(frame[c]);       // rows 0..7
  }
  return out;
}

std::size_t lastSlotOf(const render::FrameStore& store) {
  // Frames 0..frameCount: slot frameCount holds the closing frame of the last command.
  return std::min<std::size_t>(
      {store.frameCount, render::kSequenceFrames - 1, store.sequence.size() - 1});
}

std::uint32_t recordBytes(const StreamRun& run) {
  if (run.kind == kDarkRunKind) return 2;
  return run.kind == kLitRunKind ? 2 + 2 * render::kBoardColumns : 1 + 2 * render::kBoardColumns;
}

// Runs written before the limit stopped the records (all of them when it did not), and the
// slots they stand for. A run of 255 closes on the slot the next run opens with, so the slots
// kept end where the first dropped run begins, plus that shared slot.
MemoryBudget budgetOf(const std::vector<StreamRun>& runs, std::size_t lastSlot,
                      std::size_t& written) {
  MemoryBudget budget;
  budget.frames = static_cast<std::uint32_t>(lastSlot + 1);
  budget.framesKept = budget.frames;
  std::uint32_t p = 0;
  for (written = 0; written < runs.size(); ++written) {
    if (p > kRecordStartLimit) {
      const StreamRun& previous = runs[written - 1];
      const bool shared = previous.count == static_cast<std::uint32_t>(kMaxRunLength);
      budget.framesKept = runs[written].frame + (shared ? 1 : 0);
      break;
    }
    p += recordBytes(runs[written]);
  }
  return budget;
}

// Record kinds without draws: only dark or not, single or not, matters for the sizes.
void assignPlainKinds(const render::FrameStore& store, std::vector<StreamRun>& runs) {
  for (StreamRun& run : runs)
    run.kind = darkBoardColumns(store.sequence[run.frame]) ? kDarkRunKind
               : run.count == 1                            ? std::uint8_t{98}
                                                           : kLitRunKind;
}

}  // namespace

MemoryBudget memoryBudget(const render::FrameStore& store) {
  if (render::makesNoFrames(store) || store.sequence.empty()) return MemoryBudget{};
  const std::size_t lastSlot = lastSlotOf(store);
  std::vector<StreamRun> runs = buildRuns(store, lastSlot);
  assignPlainKinds(store, runs);
  std::size_t written = 0;
  return budgetOf(runs, lastSlot, written);
}

EncodeResult encode(const render::FrameStore& store, StreamImage& stream, render::Random& rng,
                    const Link& link) {
  EncodeResult result;
  if (render::makesNoFrames(store) || store.sequence.empty()) return result;

  const std::size_t lastSlot = lastSlotOf(store);

  std::vector<StreamRun> runs;
  try {
    runs = buildRuns(store, lastSlot);
  } catch (const std::bad_alloc&) {
    result.ok = false;
    return result;
  }
  assignKinds(store, runs, rng);

  std::uint8_t* const begin = stream.bytes.data();
  std::uint8_t* out = begin;
  for (const StreamRun& run : runs) {
    const auto p = static_cast<std::uint32_t>(out - begin);
    if (p > kRecordStartLimit) break;  // the board's memory holds 1008 blocks
    *out++ = run.kind;
    if (run.kind == kDarkRunKind) {
      *out++ = static_cast<std::uint8_t>(run.count);
    } else {
      if (run.kind == kLitRunKind) *out++ = static_cast<std::uint8_t>(run.count);
      out = putColumns(out, store.sequence[run.frame]);
    }
    const auto end = static_cast<std::uint32_t>(out - begin);
    stream.size = (end & ~std::uint32_t{0xFF}) + kBlockBytes;
    ++result.runCount;
  }
  result.recordBytes = static_cast<std::uint32_t>(out - begin);
  std::size_t written = 0;
  result.budget = budgetOf(runs, lastSlot, written);
  // Nothing of an earlier, longer stream may follow the records to the board.
  std::fill(out, begin + stream.bytes.size(), std::uint8_t{0});

  const CommandPacket header = streamHeaderPacket(stream.size, rng);
  result.header = link.send(header);
  return result;
}

}  // namespace nelvik::device
