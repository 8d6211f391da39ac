// Hold: 14 frames per second of the current text, or of a dark board.
#include "render/hold.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "render/exit_effects.h"
#include "render/static_text.h"
#include "tests/tiny_font.h"

namespace nelvik::render {
namespace {

using namespace testing;  // the tiny font and its frames

TEST(Hold, ShowsTheCurrentTextOrADarkBoard) {
  struct Case {
    std::uint32_t seconds;
    bool darkBoard;
    int last;
  } cases[] = {{4, false, 55}, {2, true, 27}, {1, false, 13}};
  for (auto [seconds, darkBoard, last] : cases) {
    auto rs = freshState();
    rs->store.currentText = "EA";
    rs->store.previewPosition = 42;
    renderHold(*rs, "B", seconds, darkBoard);
    const Frame want = darkBoard ? darkFrame() : imageOf(rs->glyphs, "EA");
    for (int k = 0; k <= last; ++k) ASSERT_EQ(frameAt(*rs, k), want) << k;
    EXPECT_EQ(rs->store.pendingCount, last);
    EXPECT_TRUE(rs->store.pendingSet);
    EXPECT_EQ(rs->store.shownImage, want);
    EXPECT_EQ(rs->store.previewPosition, 42u);
    EXPECT_EQ(rs->store.currentText, "EA");
  }
}

// After an exit effect the hold puts the text up again, in the font loaded for the hold's line;
// before any static text the board is dark.
TEST(Hold, RedrawsTheTextInItsOwnFont) {
  auto rs = freshState();
  renderStaticText(*rs, "AC", 1, 0, false);
  renderExitEffect(*rs, " ", 2);
  ASSERT_EQ(rs->store.shownImage, darkFrame());
  testing::setGlyph(rs->glyphs, 'A', {0x3, 0x3, 0x3, 0x3});
  renderHold(*rs, " ", 1, false);
  EXPECT_EQ(frameAt(*rs, 0), imageOf(rs->glyphs, "AC"));
  EXPECT_EQ(frameAt(*rs, 0)[3], 0x3u);

  auto first = freshState();
  renderHold(*first, " ", 1, false);
  EXPECT_EQ(frameAt(*first, 0), darkFrame());
}

// 0 seconds draws nothing, so the command adds nothing; the board image is still updated.
TEST(Hold, ZeroSecondsDrawsNothing) {
  auto rs = freshState();
  rs->store.currentText = "EA";
  rs->store.workArea[0].fill(0xDEADBEEFu);
  rs->store.pendingCount = 7;
  renderHold(*rs, " ", 0, true);
  EXPECT_FALSE(rs->store.pendingSet);
  EXPECT_EQ(rs->store.pendingCount, 7);
  EXPECT_EQ(rs->store.workArea[0][0], 0xDEADBEEFu);
  EXPECT_EQ(rs->store.shownImage, darkFrame());
}

// A hold longer than the work area (the editor allows 9999 seconds) is cut to its 6100 frames;
// a product that would wrap round in 32 bits is not taken for a short hold.
TEST(Hold, LongHoldIsCutToTheWorkArea) {
  for (std::uint32_t seconds : {436u, 9999u, 306783379u, 0xFFFFFFFFu}) {
    auto rs = freshState();
    rs->store.currentText = "B";
    renderHold(*rs, " ", seconds, false);
    EXPECT_EQ(rs->store.pendingCount, kStoreFrames - 1) << seconds;
    EXPECT_EQ(frameAt(*rs, kStoreFrames - 1), imageOf(rs->glyphs, "B"));
  }
}

}  // namespace
}  // namespace nelvik::render
