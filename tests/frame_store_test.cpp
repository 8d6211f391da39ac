// The frame store's counters and append arithmetic, rowBit, and the generator's first draws.
#include "render/frame_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/random.h"

namespace nelvik::render {
namespace {

// A store whose work-area frame k carries `base + k` in every column, as if a renderer had
// drawn frames 0..last.
void drawFrames(FrameStore& store, std::uint32_t base, std::int32_t last) {
  for (std::int32_t k = 0; k <= last && k < kStoreFrames; ++k) store.workArea[k].fill(base + k);
  store.pendingCount = last;
  store.pendingSet = true;
}

std::unique_ptr<FrameStore> freshStore() {
  auto store = std::make_unique<FrameStore>();
  EXPECT_TRUE(allocate(*store));
  return store;
}

// The first slot of either table, 0..5999, that is not dark; -1 when all are.
int firstLitSlot(const FrameStore& store) {
  for (int slot = 0; slot < kSequenceFrames; ++slot)
    if (store.sequence[slot] != Frame{} || store.workArea[slot] != Frame{}) return slot;
  return -1;
}

TEST(FrameStore, ResetClearsTheSequenceAndKeepsTheBoardImage) {
  auto store = freshStore();
  drawFrames(*store, 7, 98);
  append(*store);
  ASSERT_EQ(store->frameCount, 99u);
  store->shownImage.fill(3);
  store->currentText = "Tere";
  reset(*store);
  EXPECT_EQ(store->frameCount, 1u);
  EXPECT_EQ(store->pendingCount, 1);
  EXPECT_EQ(firstLitSlot(*store), -1);
  EXPECT_TRUE(store->currentText.empty());
  EXPECT_EQ(store->shownImage[0], 3u);
}

// Reset clears only what was drawn since the last one: whatever the commands in between did
// (filling both tables, stepping back to slot 0, refusing to draw), no frame outlives it.
TEST(FrameStore, NoFrameOutlivesAReset) {
  const struct {
    const char* what;
    std::vector<std::int32_t> commands;  // P of each command in turn; -2: one that drew nothing
  } kCases[] = {
      {"the whole work area, twice", {6099, 6099}},
      {"steps back to slot 0, then draws there", {-1, -1, 40}},
      {"a long command, then short ones", {5000, 3, -1, 2}},
      {"a refused command between two", {10, -2, 20}},
  };
  for (const auto& c : kCases) {
    auto store = freshStore();
    for (int round = 0; round < 2; ++round) {
      std::uint32_t base = 1000;
      for (std::int32_t p : c.commands) {
        drawFrames(*store, base += 1000, p);
        store->pendingSet = p != -2;
        append(*store);
      }
      reset(*store);
      EXPECT_EQ(firstLitSlot(*store), -1) << c.what << ", round " << round;
    }
  }
}

// Consecutive commands share one slot: the second command's frame 0 replaces the first one's
// closing frame.
TEST(FrameStore, AppendWorkedExample) {
  auto store = freshStore();
  drawFrames(*store, 100, 20);
  append(*store);
  EXPECT_EQ(store->frameCount, 21u);
  drawFrames(*store, 200, 13);
  append(*store);
  EXPECT_EQ(store->frameCount, 34u);
  EXPECT_EQ(store->sequence[0], Frame{});  // the dark first frame stays
  for (int slot = 1; slot <= 20; ++slot) EXPECT_EQ(store->sequence[slot][0], 100u + slot - 1);
  for (int slot = 21; slot <= 34; ++slot) EXPECT_EQ(store->sequence[slot][255], 200u + slot - 21);
}

// The sequence ends at slot 5999: a full sequence takes nothing more, and a command that does
// not fit is cut there.
TEST(FrameStore, AppendStopsAt6000) {
  auto store = freshStore();
  store->frameCount = 6000;
  drawFrames(*store, 100, 20);
  append(*store);
  EXPECT_EQ(store->frameCount, 6000u);
  EXPECT_EQ(store->sequence[5999], Frame{});
  EXPECT_EQ(store->sequence[6000], Frame{});

  store->frameCount = 5999;
  drawFrames(*store, 300, 30);
  append(*store);
  EXPECT_EQ(store->frameCount, 6000u);
  EXPECT_EQ(store->sequence[5999][0], 300u);
  EXPECT_EQ(store->sequence[5998], Frame{});
  EXPECT_EQ(store->sequence[6000], Frame{});
}

// P = -1 takes one frame back and copies nothing; frameCount never goes below 0.
TEST(FrameStore, AppendTakesOneFrameBack) {
  auto store = freshStore();
  drawFrames(*store, 100, 33);
  append(*store);
  ASSERT_EQ(store->frameCount, 34u);
  store->workArea[0].fill(999);
  store->pendingCount = -1;
  store->pendingSet = true;
  append(*store);
  EXPECT_EQ(store->frameCount, 33u);
  EXPECT_EQ(store->sequence[33][0], 132u);

  store->frameCount = 1;
  for (int i = 0; i < 3; ++i) {
    store->pendingCount = -1;
    store->pendingSet = true;
    append(*store);
  }
  EXPECT_EQ(store->frameCount, 0u);
}

// A renderer that drew nothing leaves pendingSet false: the append adds nothing and does not
// copy the previous command's frames again.
TEST(FrameStore, AppendOfNothingAddsNothing) {
  auto store = freshStore();
  drawFrames(*store, 100, 20);
  append(*store);
  EXPECT_FALSE(store->pendingSet);
  append(*store);
  EXPECT_EQ(store->frameCount, 21u);
  EXPECT_EQ(store->sequence[22], Frame{});
}

TEST(FrameStore, RowBit) {
  struct Case {
    std::int64_t row;
    ColumnWord want;
  } cases[] = {{0, 1}, {11, 2048}, {15, 32768}, {16, 0}, {31, 0}, {-1, 0}, {-2147483648LL, 0}};
  for (auto [row, want] : cases) EXPECT_EQ(rowBit(row), want) << row;
}

TEST(Random, FirstThreeDrawsOfARun) {
  Random rng;
  EXPECT_EQ(rng.next(), 346u);
  EXPECT_EQ(rng.next(), 13854878u);
  EXPECT_EQ(rng.next(), 1621890440u);
}

// discard(n) leaves the state that n calls of next() leave.
TEST(Random, DiscardIsDraws) {
  for (std::uint64_t n : {0u, 1u, 2u, 3u, 1000u, 2510u, 2512u, 65537u}) {
    Random skipped, drawn;
    drawn.next();
    skipped.next();
    for (std::uint64_t i = 0; i < n; ++i) drawn.next();
    skipped.discard(n);
    EXPECT_EQ(skipped.state, drawn.state) << n;
  }
}

// nextPair gives what two calls of next() give, wherever in the run it is called.
TEST(Random, PairIsTwoDraws) {
  Random one, two;
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(one.next(), two.next());
    }
    std::uint32_t first = 0, second = 0;
    two.nextPair(first, second);
    ASSERT_EQ(first, one.next()) << i;
    ASSERT_EQ(second, one.next()) << i;
  }
}

}  // namespace
}  // namespace nelvik::render
