// Exit effects, drawn with the tiny test font. Expected frames follow the effects' rules (how
// far the text moves per frame, which bits survive), worked out here from the glyph definitions.
#include "render/exit_effects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "render/random.h"
#include "render/running_text.h"
#include "render/static_text.h"
#include "tests/tiny_font.h"

namespace nelvik::render {
namespace {

using namespace testing;  // the tiny font and its frames

constexpr std::uint32_t kMarker = 0xDEADBEEFu;

// Without an effect (0 and any number outside 1..6) nothing is drawn, one frame is taken back and
// the text stays on the board. The command's own text field plays no part.
TEST(ExitEffect, WithoutEffectTakesOneFrameBack) {
  for (std::int32_t effect : {0, 7, -1}) {
    auto rs = withText("AB");
    rs->store.workArea[0].fill(kMarker);
    renderExitEffect(*rs, "E", effect);
    EXPECT_EQ(rs->store.pendingCount, -1) << effect;
    EXPECT_TRUE(rs->store.pendingSet);
    EXPECT_EQ(rs->store.workArea[0][0], kMarker);
    EXPECT_EQ(rs->store.shownImage, imageOf(rs->glyphs, "AB"));
    EXPECT_EQ(rs->store.previewPosition, 0u);
  }
}

// Effects 2 and 3 move the text 16 columns per frame; a wide text's columns beyond the board
// slide into view from the right when it leaves to the left.
TEST(ExitEffect, SlidesSixteenColumnsPerFrame) {
  const std::string wide(14, 'M');  // 280 columns: T is its first 256
  {
    auto rs = withText(wide);
    renderExitEffect(*rs, " ", 2);
    const Frame text = imageOf(rs->glyphs, wide);
    for (int f = 0; f < 16; ++f)
      for (int c = 0; c < kFrameColumns; ++c) {
        const int t = c + 16 * f;
        ASSERT_EQ(frameAt(*rs, f)[c], t <= 255 ? text[t] : 0u) << "frame " << f << " col " << c;
      }
    EXPECT_EQ(frameAt(*rs, 1)[95], text[111]);
    expectEndsAt(*rs, 15, darkFrame());
  }
  {
    auto rs = withText(wide);
    renderExitEffect(*rs, " ", 3);
    const Frame text = imageOf(rs->glyphs, wide);
    for (int f = 0; f < 16; ++f)
      for (int c = 0; c < kFrameColumns; ++c) {
        const int t = c - 16 * f;
        ASSERT_EQ(frameAt(*rs, f)[c], t >= 0 ? text[t] : 0u) << "frame " << f << " col " << c;
      }
    expectEndsAt(*rs, 15, darkFrame());
  }
  // A narrow text has left the board by frame 6; frame 15 is T shifted by 240 columns.
  auto rs = withText("EAB");
  renderExitEffect(*rs, " ", 2);
  for (int f = 6; f < 16; ++f)
    for (int c = 0; c < kBoardColumns; ++c) ASSERT_EQ(frameAt(*rs, f)[c], 0u);
  EXPECT_EQ(frameAt(*rs, 0), imageOf(rs->glyphs, "EAB"));
}

// Effect 4 keeps the rows pushed past the top in bits 12..15 and cuts above bit 15; effect 5
// loses rows below row 0, and its closing frame still shows rows 8..11 of the text.
TEST(ExitEffect, UpAndDownKeepBitsUpTo15) {
  // Columns: B 0xFFF 0xFFF | H 0xF000F 0x8001 | T 0xF00 | C 0x001 0x002 0x400 0x800.
  auto rs = withText("BHTC");
  renderExitEffect(*rs, " ", 4);
  EXPECT_EQ(frameAt(*rs, 0)[0], 0xFFFu);
  EXPECT_EQ(frameAt(*rs, 0)[2], 0xFu);  // bits 16..19 of the glyph are cut
  EXPECT_EQ(frameAt(*rs, 1)[0], 0x1FFEu);
  EXPECT_EQ(frameAt(*rs, 1)[3], 0x0002u);  // bit 15 moves to bit 16 and is cut
  EXPECT_EQ(frameAt(*rs, 7)[0], 0xFF80u);
  EXPECT_EQ(frameAt(*rs, 7)[4], 0x8000u);
  EXPECT_EQ(frameAt(*rs, 8), darkFrame());
  expectEndsAt(*rs, 8, darkFrame());

  renderExitEffect(*rs, " ", 5);
  for (int f = 0; f <= 8; ++f) {
    EXPECT_EQ(frameAt(*rs, f)[0], 0xFFFu >> f);
    EXPECT_EQ(frameAt(*rs, f)[2], 0xFFFFu & (0xF000Fu >> f));
  }
  EXPECT_EQ(frameAt(*rs, 8)[4], 0xFu);  // rows 8..11 show in rows 0..3
  EXPECT_EQ(frameAt(*rs, 8)[8], 0x8u);  // row 11 alone shows in row 3
  expectEndsAt(*rs, 8, darkFrame());
}

// Effect 6 works on the low byte: rows 0..3 move up and rows 4..7 down towards the middle line,
// then the band closes 16 columns a side from both ends of the frame.
TEST(ExitEffect, ToCentre) {
  auto rs = withText("AB");
  renderExitEffect(*rs, " ", 6);
  // Columns 0, 1, 2 are A (0x00F, 0x0F0, 0xF00), column 3 is B.
  const std::uint32_t want[7][4] = {
      {0x0F, 0xF0, 0, 0xFF}, {0x0E, 0x70, 0, 0x7E}, {0x0E, 0x70, 0, 0x7E}, {0x0C, 0x30, 0, 0x3C},
      {0x0C, 0x30, 0, 0x3C}, {0x08, 0x10, 0, 0x18}, {0x08, 0x10, 0, 0x18}};
  for (int f = 0; f < 7; ++f)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(frameAt(*rs, f)[c], want[f][c]) << f << " " << c;
  expectEndsAt(*rs, 15, darkFrame());

  auto wide = withText(std::string(256, 'I'));  // 256 columns of rows 0..7
  renderExitEffect(*wide, " ", 6);
  for (int f = 7; f <= 14; ++f) {
    const int cut = 16 * (f - 6);
    for (int c = 0; c < kFrameColumns; ++c) {
      const bool kept = c >= cut && c < kFrameColumns - cut;
      ASSERT_EQ(frameAt(*wide, f)[c], kept ? 0x18u : 0u) << "frame " << f << " col " << c;
    }
  }
  EXPECT_EQ(frameAt(*wide, 14), darkFrame());
  EXPECT_EQ(frameAt(*wide, 15), darkFrame());

  // LEDs in rows 8..11 only: every frame is dark.
  auto high = withText("TTTT");
  renderExitEffect(*high, " ", 6);
  for (int f = 0; f <= 15; ++f) EXPECT_EQ(frameAt(*high, f), darkFrame()) << f;
}

// Effect 1 redone from its rules with a generator of its own. Returns the frames and counts the
// LEDs whose search gave up after 1256 pairs.
std::vector<Frame> sparkleOut(const Frame& text, Random& rng, int* givenUp) {
  int lit = 0;
  for (ColumnWord column : text) lit += std::popcount(column & 0xFFu);
  const int k = lit / 7 + 2;
  std::vector<Frame> frames(18, Frame{});
  frames[0] = text;
  *givenUp = 0;
  for (int f = 1; f <= 16; ++f) {
    frames[f] = frames[f - 1];
    for (int i = 0; i < k; ++i) putOutRandomLed(frames[f], rng, givenUp);
  }
  return frames;
}

TEST(ExitEffect, SparkleSwitchesLedsOffOverEighteenFrames) {
  // Eight 'H's: the removals in their columns also clear the bits above row 11.
  const std::string text = "HHHHHHHHEEB";
  auto rs = withText(text);
  Random reference;
  int givenUp = 0;
  const std::vector<Frame> want = sparkleOut(imageOf(rs->glyphs, text), reference, &givenUp);
  renderExitEffect(*rs, " ", 1);
  for (int f = 0; f <= 17; ++f) ASSERT_EQ(frameAt(*rs, f), want[f]) << "frame " << f;
  EXPECT_EQ(frameAt(*rs, 0), imageOf(rs->glyphs, text));
  EXPECT_EQ(frameAt(*rs, 17), darkFrame());
  EXPECT_EQ(rs->rng.state, reference.state);
  bool highBitsCleared = false;
  for (int c = 0; c < 16; c += 2)  // the 0xF000F columns
    highBitsCleared = highBitsCleared || (frameAt(*rs, 16)[c] >> 16) == 0;
  EXPECT_TRUE(highBitsCleared) << "no removal landed in an 'H' column: the case shows nothing";
  // The text runs out of lit LEDs before frame 16: the searches in the dark frames count too.
  EXPECT_GT(givenUp, 0);
  expectEndsAt(*rs, 17, darkFrame());
}

// With no text every one of the 16 x 2 removals spends its 1256 pairs and gives up.
TEST(ExitEffect, SparkleSearchIsBounded) {
  auto rs = withText("");
  renderExitEffect(*rs, " ", 1);
  Random reference;
  for (int i = 0; i < 16 * 2 * 1256 * 2; ++i) reference.next();
  EXPECT_EQ(rs->rng.state, reference.state);
  for (int f = 0; f <= 17; ++f) EXPECT_EQ(frameAt(*rs, f), darkFrame()) << f;
  expectEndsAt(*rs, 17, darkFrame());

  // Every effect on an empty CurrentText gives dark frames only.
  for (std::int32_t effect = 2; effect <= 6; ++effect) {
    auto empty = withText("");
    for (Frame& f : empty->store.workArea) f.fill(kMarker);
    renderExitEffect(*empty, " ", effect);
    for (int f = 0; f <= empty->store.pendingCount; ++f)
      EXPECT_EQ(frameAt(*empty, f), darkFrame()) << effect << " frame " << f;
  }
}

// The text taken away is the last static text, drawn anew in the font now loaded, even after a
// running text; with no static text since the reset everything is dark.
TEST(ExitEffect, StartsFromTheLastStaticText) {
  auto rs = freshState();
  renderStaticText(*rs, "EA", 1, 0, false);
  renderRunningText(*rs, "BBBB", false);
  testing::setGlyph(rs->glyphs, 'A', {0x5, 0x5});  // the exit line's font draws 'A' otherwise
  renderExitEffect(*rs, "B", 2);
  EXPECT_EQ(frameAt(*rs, 0), imageOf(rs->glyphs, "EA"));
  EXPECT_EQ(frameAt(*rs, 0)[5], 0x5u);

  auto fresh = freshState();
  renderRunningText(*fresh, "BBBB", false);
  renderExitEffect(*fresh, "B", 3);
  for (int f = 0; f <= 15; ++f) EXPECT_EQ(frameAt(*fresh, f), darkFrame()) << f;
}

}  // namespace
}  // namespace nelvik::render
