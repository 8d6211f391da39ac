// Running text, drawn with the tiny test font: where the text stands in each frame, the broken
// LEDs of faultyLeds, and what the renderer leaves alone.
#include "render/running_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/random.h"
#include "tests/tiny_font.h"

namespace nelvik::render {
namespace {

using namespace testing;  // the tiny font and its frames

// In frame i (1..P) frame column c holds text column t = i + c - 100; frame 0 is dark.
ColumnWord expected(const std::vector<ColumnWord>& text, int i, int c) {
  const int t = i + c - 100;
  return i > 0 && t >= 0 && t < static_cast<int>(text.size()) ? text[t] : 0u;
}

// The row each frame column loses with faultyLeds: the first 256 draws of the call, modulo 12.
std::vector<int> faultRows(Random& rng) {
  std::vector<int> rows(kFrameColumns);
  for (int& r : rows) r = static_cast<int>(rng.next() % 12);
  return rows;
}

// One 5-column glyph: P = 116; first column at board column 95 in frame 5, last column at
// board column 0 in frame 104; board dark in frames 0..4 and 105..116.
TEST(RunningText, FiveColumnTextCrossesTheBoard) {
  auto rs = freshState();
  rs->store.currentText = "AB";
  rs->store.previewPosition = 42;
  renderRunningText(*rs, "E", false);
  const std::vector<ColumnWord> e = textColumns(rs->glyphs, "E");
  EXPECT_EQ(rs->store.pendingCount, 116);
  EXPECT_TRUE(rs->store.pendingSet);
  for (int i = 0; i <= 116; ++i)
    for (int c = 0; c < kFrameColumns; ++c)
      ASSERT_EQ(frameAt(*rs, i)[c], expected(e, i, c)) << "frame " << i << " col " << c;
  EXPECT_EQ(frameAt(*rs, 5)[95], e[0]);
  EXPECT_EQ(frameAt(*rs, 104)[0], e[4]);
  for (int i : {0, 1, 2, 3, 4, 105, 116})
    for (int c = 0; c < kBoardColumns; ++c) EXPECT_EQ(frameAt(*rs, i)[c], 0u) << i << " " << c;
  // The running text is not the current text, and the preview keeps its place.
  EXPECT_EQ(rs->store.currentText, "AB");
  EXPECT_EQ(rs->store.previewPosition, 42u);
  EXPECT_EQ(rs->store.shownImage, darkFrame());
}

TEST(RunningText, EmptyTextIsDarkFor111Frames) {
  auto rs = freshState();
  for (Frame& f : rs->store.workArea) f.fill(0xDEADBEEFu);
  renderRunningText(*rs, "", true);
  EXPECT_EQ(rs->store.pendingCount, 111);
  for (int i = 0; i <= 111; ++i) ASSERT_EQ(frameAt(*rs, i), darkFrame()) << i;
}

// Without faultyLeds the frame columns are the text columns exactly, bits above row 11 too.
// With it, each frame column c loses row row_c and every bit above 15, in every frame. The 256
// draws are taken either way.
TEST(RunningText, FaultMask) {
  const std::string text = "HBBHMMH";
  for (bool faulty : {false, true}) {
    auto rs = freshState();
    Random reference;
    const std::vector<int> rows = faultRows(reference);
    renderRunningText(*rs, text, faulty);
    EXPECT_EQ(rs->rng.state, reference.state) << "256 draws whether faultyLeds or not";
    const std::vector<ColumnWord> columns = textColumns(rs->glyphs, text);
    for (int i = 0; i <= rs->store.pendingCount; ++i)
      for (int c = 0; c < kFrameColumns; ++c) {
        const ColumnWord plain = expected(columns, i, c);
        const ColumnWord want = faulty ? plain & 0xFFFFu & ~(1u << rows[c]) : plain;
        ASSERT_EQ(frameAt(*rs, i)[c], want) << "frame " << i << " col " << c;
      }
    EXPECT_EQ(frameAt(*rs, 100)[0], faulty ? 0xFu & ~(1u << rows[0]) : 0xF000Fu);
  }
}

// Each call draws a mask of its own: two running texts lose different LEDs.
TEST(RunningText, EveryCallDrawsANewMask) {
  auto rs = freshState();
  const std::string full(300, 'B');  // 600 columns of all 12 rows
  renderRunningText(*rs, full, true);
  const Frame first = frameAt(*rs, 300);
  renderRunningText(*rs, full, true);
  EXPECT_NE(frameAt(*rs, 300), first);
}

// A text longer than the work area (300 glyphs of 20 columns: P would be 6111) is cut after
// frame 6099.
TEST(RunningText, LongTextIsCutToTheWorkArea) {
  auto rs = freshState();
  const std::string text(300, 'M');
  renderRunningText(*rs, text, false);
  EXPECT_EQ(rs->store.pendingCount, kStoreFrames - 1);
  const std::vector<ColumnWord> columns = textColumns(rs->glyphs, text);
  for (int c = 0; c < kFrameColumns; ++c)
    EXPECT_EQ(frameAt(*rs, 6099)[c], expected(columns, 6099, c)) << c;
}

}  // namespace
}  // namespace nelvik::render
