// Static text with its entry effects, drawn with the tiny test font. Expected frames come from
// the effects' rules (where a text column stands in which frame, which rows a slide keeps),
// worked out here from the glyph definitions.
#include "render/static_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "render/random.h"
#include "tests/tiny_font.h"

namespace nelvik::render {
namespace {

using namespace testing;  // the tiny font and its frames

constexpr std::uint32_t kMarker = 0xDEADBEEFu;

// A recognisable previous image: every column different, rows 0..11 only.
Frame previousImage() {
  Frame image{};
  for (int i = 0; i < kFrameColumns; ++i) image[i] = static_cast<ColumnWord>((i * 37 + 5) & 0xFFF);
  return image;
}

// Checks that frames c..c+H-1 are the text image and that the counters say so.
void expectHold(const RenderState& rs, const Frame& text, int c, int holdFrames) {
  for (int k = c; k < c + holdFrames; ++k) ASSERT_EQ(frameAt(rs, k), text) << "hold frame " << k;
  expectEndsAt(rs, c + holdFrames - 1, text);
}

// How far a text runs past the board's 96 columns, measured in its font: widths as the glyphs
// give them (a width word of 20 or more counts as one column), the text ending at a NUL.
TEST(StaticText, ColumnsBeyondTheBoard) {
  const GlyphTable glyphs = tinyFont();
  const struct {
    std::string text;
    int beyond;
  } cases[] = {
      {"", 0},
      {"MMMMBBBBBBBB", 0},               // 80 + 16: exactly the board
      {"MMMMBBBBBBBBI", 1},              // one column more
      {"MMMMM", 4},                      // 100
      {"MMMMBBBBBBBBZZZ", 3},            // 'Z' is one column
      {std::string("MMMMM\0MM", 8), 4},  // nothing after the NUL is drawn
      // The strip takes a character only while it begins below column 49 000 (the text from
      // column 256): 2 438 of these 20-column ones, 48 760 columns.
      {std::string(5000, 'M'), 48760 - 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(columnsBeyondBoard(glyphs, c.text), c.beyond);
  }
}

// Without an effect (0, and numbers outside 1..6) the hold starts at frame 0: 20 frames per
// second.
TEST(StaticText, WithoutEffectHoldsTwentyFramesPerSecond) {
  for (std::int32_t effect : {0, 7, -1, 1000}) {
    auto rs = freshState();
    rs->store.previewPosition = 77;
    renderStaticText(*rs, "AB", 2, effect, false);
    expectHold(*rs, imageOf(rs->glyphs, "AB"), 0, 40);
    EXPECT_EQ(rs->store.currentText, "AB");
  }
}

// 300 seconds and more do not fit the sequence; nor does a negative number read unsigned, nor a
// number whose product with 20 would wrap round to a small one in 32 bits. Such a command draws
// nothing and adds nothing, but the text already became the CurrentText.
TEST(StaticText, TooLongIsRefusedAndDrawsNothing) {
  for (std::uint32_t seconds : {300u, 0xFFFFFFFFu, 214748365u, 0x80000000u}) {
    auto rs = freshState();
    rs->store.workArea[0].fill(kMarker);
    rs->store.pendingCount = 9;
    rs->store.shownImage = previousImage();
    rs->store.previewPosition = 5;
    renderStaticText(*rs, "AB", seconds, 2, false);
    EXPECT_EQ(rs->store.previewPosition, 5u) << seconds;
    EXPECT_FALSE(rs->store.pendingSet) << seconds;
    EXPECT_EQ(rs->store.pendingCount, 9) << seconds;
    EXPECT_EQ(rs->store.workArea[0][0], kMarker) << seconds;
    EXPECT_EQ(rs->store.shownImage, previousImage()) << seconds;
    EXPECT_EQ(rs->store.currentText, "AB") << seconds;
  }
  auto rs = freshState();
  renderStaticText(*rs, "A", 299, 0, false);
  EXPECT_EQ(rs->store.pendingCount, 5979);
}

// 0 seconds (only from a file): without an effect nothing is drawn; with one, the effect frames
// play and its last frame is the one the next command takes over.
TEST(StaticText, ZeroSeconds) {
  auto rs = freshState();
  rs->store.workArea[0].fill(kMarker);
  rs->store.previewPosition = 5;
  renderStaticText(*rs, "A", 0, 0, false);
  EXPECT_FALSE(rs->store.pendingSet);
  EXPECT_EQ(rs->store.previewPosition, 0u);
  EXPECT_EQ(rs->store.workArea[0][0], kMarker);
  EXPECT_EQ(rs->store.currentText, "A");

  renderStaticText(*rs, "A", 0, 2, false);
  EXPECT_TRUE(rs->store.pendingSet);
  EXPECT_EQ(rs->store.pendingCount, 15);
  EXPECT_EQ(frameAt(*rs, 0), darkFrame());
  EXPECT_EQ(rs->store.shownImage, imageOf(rs->glyphs, "A"));
}

// Effect 1 redone from its rules with a generator of its own: frames 0..16 start dark, each
// frame copies the one before and lights n = count/7 + 2 LEDs of the image, each found by
// drawing a column and then a row until the LED is lit in the image.
std::vector<Frame> sparkleIn(const Frame& image, Random& rng, int* drawnLeds) {
  int count = 0;
  for (ColumnWord column : image) count += std::popcount(column & 0xFFFFu);
  const int n = count / 7 + 2;
  std::vector<Frame> frames(17, Frame{});
  *drawnLeds = 0;
  for (int s = 0; s < 16; ++s) {
    frames[s + 1] = frames[s];
    for (int i = 0; i < n; ++i) {
      std::uint32_t col, row;
      do {
        col = rng.next() % 256;
        row = rng.next() % 12;
      } while ((image[col] >> row & 1u) == 0);
      frames[s + 1][col] |= 1u << row;
      ++*drawnLeds;
    }
  }
  return frames;
}

// "BBAHC" has 24 + 24 + 12 + 6 + 4 = 70 lit LEDs in rows 0..15 (the 'H' counts bit 15 and not
// bits 16..19): n = 12, 192 LEDs drawn.
TEST(StaticText, SparkleInLightsLedsOfTheImageOnly) {
  struct Case {
    bool keepPrevious;
  } cases[] = {{false}, {true}};
  for (auto [keepPrevious] : cases) {
    auto rs = freshState();
    const Frame text = imageOf(rs->glyphs, "BBAHC");
    // With keepPrevious the LEDs come from the previous image "EEAA" (72 lit: n = 12).
    const Frame previous = imageOf(rs->glyphs, "EEAA");
    rs->store.shownImage = keepPrevious ? previous : darkFrame();
    const Frame image = keepPrevious ? previous : text;
    Random reference;
    int drawn = 0;
    const std::vector<Frame> want = sparkleIn(image, reference, &drawn);

    renderStaticText(*rs, "BBAHC", 1, 1, keepPrevious);
    EXPECT_EQ(drawn, 192);
    EXPECT_EQ(frameAt(*rs, 0), darkFrame());
    for (int k = 0; k <= 16; ++k) ASSERT_EQ(frameAt(*rs, k), want[k]) << "frame " << k;
    for (int k = 1; k <= 16; ++k)
      for (int i = 0; i < kFrameColumns; ++i) {
        EXPECT_EQ(frameAt(*rs, k)[i] & frameAt(*rs, k - 1)[i], frameAt(*rs, k - 1)[i]);
        EXPECT_EQ(frameAt(*rs, k)[i] & ~image[i], 0u) << "frame " << k << " column " << i;
      }
    EXPECT_EQ(rs->rng.state, reference.state);  // no draw more, no draw less
    expectHold(*rs, text, 17, 20);
  }
}

// The count covers rows 0..15; 15 lit LEDs or fewer give no effect and take no draw. An image
// lit only in rows 12..15 cannot be drawn (rows 0..11 only) and counts as too sparse.
TEST(StaticText, SparkleInNeedsSixteenLitLeds) {
  struct Case {
    std::initializer_list<std::uint32_t> columns;
    int effectFrames;
  } cases[] = {
      {{0xFFF, 0x7000}, 0},                           // 15 lit
      {{0xFFF, 0xF000}, 17},                          // 16 lit, four of them above row 11
      {{0xF000, 0xF000, 0xF000, 0xF000, 0xF000}, 0},  // 20 lit, none on the board
  };
  for (const Case& c : cases) {
    auto rs = freshState();
    testing::setGlyph(rs->glyphs, 'x', c.columns);
    renderStaticText(*rs, "x", 1, 1, false);
    const Frame text = imageOf(rs->glyphs, "x");
    expectHold(*rs, text, c.effectFrames, 20);
    if (c.effectFrames == 0) {
      EXPECT_EQ(rs->rng.state, Random{}.state);
    }
  }
}

// Effect 2: text column t stands at frame column t + 16k - 256. Strip columns 512.. are cleared,
// so a text wider than 256 columns shows nothing of its columns 256.. (frame 0 is dark).
TEST(StaticText, FromLeftWithoutPrevious) {
  auto rs = freshState();
  const std::string wide(14, 'M');  // 280 columns
  renderStaticText(*rs, wide, 1, 2, false);
  const Frame text = imageOf(rs->glyphs, wide);
  for (int k = 0; k < 16; ++k)
    for (int j = 0; j < kFrameColumns; ++j) {
      const int t = j + 256 - 16 * k;
      ASSERT_EQ(frameAt(*rs, k)[j], t < 256 ? text[t] : 0u) << "frame " << k << " col " << j;
    }
  EXPECT_EQ(frameAt(*rs, 0), darkFrame());
  EXPECT_EQ(frameAt(*rs, 15)[0], text[16]);
  expectHold(*rs, text, 16, 20);
}

// With keepPrevious the previous image stands in place in frame 0 and moves out to the right
// ahead of the text; the previous image is also the lead-in left of the text.
TEST(StaticText, FromLeftKeepsPrevious) {
  auto rs = freshState();
  const Frame previous = previousImage();
  rs->store.shownImage = previous;
  renderStaticText(*rs, "EA", 1, 2, true);
  const Frame text = imageOf(rs->glyphs, "EA");
  EXPECT_EQ(frameAt(*rs, 0), previous);
  for (int k = 1; k < 16; ++k)
    for (int j = 0; j < kFrameColumns; ++j) {
      const int t = j + 256 - 16 * k;  // text column; the previous image is on both sides
      const ColumnWord want = t < 0 ? previous[256 + t] : t < 256 ? text[t] : previous[t - 256];
      ASSERT_EQ(frameAt(*rs, k)[j], want) << "frame " << k << " col " << j;
    }
  expectHold(*rs, text, 16, 20);
}

// Effect 3: text column t at frame column t + 128 - 16k for frames 0..7, then in place.
TEST(StaticText, FromRight) {
  for (bool keepPrevious : {false, true}) {
    auto rs = freshState();
    const Frame previous = previousImage();
    rs->store.shownImage = previous;
    const std::string wide(14, 'M');
    renderStaticText(*rs, wide, 1, 3, keepPrevious);
    const Frame text = imageOf(rs->glyphs, wide);
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < kFrameColumns; ++j) {
        const int t = j - 128 + 16 * k;
        // Left of the text: lead-in strip columns, the previous image with keepPrevious.
        const ColumnWord want = t >= 0 ? text[t] : keepPrevious ? previous[128 + 16 * k + j] : 0u;
        ASSERT_EQ(frameAt(*rs, k)[j], want) << "frame " << k << " col " << j;
      }
    // Nothing of the text on the board before frame 3; then its columns 0..15 at 80..95.
    for (int k = 0; k < 3 && !keepPrevious; ++k)
      for (int j = 0; j < kBoardColumns; ++j) EXPECT_EQ(frameAt(*rs, k)[j], 0u);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(frameAt(*rs, 3)[80 + j], text[j]);
    for (int k = 8; k < 16; ++k) EXPECT_EQ(frameAt(*rs, k), text) << k;
    expectHold(*rs, text, 16, 20);
  }
}

// Effect 4: frame k is the text shifted down from bit 16 by k rows, keeping bits 12..15, the
// rows still above the board; frame 0 keeps bits 0..11 only.
TEST(StaticText, FromAboveKeepsRowsAboveTheBoardInBits12To15) {
  auto rs = freshState();
  renderStaticText(*rs, "ABH", 1, 4, false);
  // Columns: A = 0x00F 0x0F0 0xF00, B = 0xFFF 0xFFF, H = 0xF000F 0x8001.
  EXPECT_EQ(frameAt(*rs, 0), darkFrame());
  // Frame 10: text row r at row r + 6; rows 6..9 of the text land in bits 12..15.
  EXPECT_EQ(frameAt(*rs, 10)[0], 0x3C0u);
  EXPECT_EQ(frameAt(*rs, 10)[1], 0x3C00u);
  EXPECT_EQ(frameAt(*rs, 10)[2], 0xC000u);
  EXPECT_EQ(frameAt(*rs, 10)[3], 0xFFC0u);
  // Frame 5: the bottom row of the text just enters row 11.
  EXPECT_EQ(frameAt(*rs, 5)[3], 0xF800u);
  EXPECT_EQ(frameAt(*rs, 4)[3] & 0xFFFu, 0u);
  // Frame 16 is the text in place for 12-row glyphs; bits above 15 are lost on the way
  // (32-bit shift of the text by 16) and come back only with the hold.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frameAt(*rs, 16)[i], imageOf(rs->glyphs, "AB")[i]);
  EXPECT_EQ(frameAt(*rs, 16)[5], 0xFu);
  EXPECT_EQ(frameAt(*rs, 16)[6], 0x8001u);
  expectHold(*rs, imageOf(rs->glyphs, "ABH"), 17, 20);
}

// With keepPrevious the value v = S + ((S + T) << 16) moves down: frame 0 is the previous image,
// and the sum of the two images comes down from above (carries included).
TEST(StaticText, FromAboveWithPrevious) {
  auto rs = freshState();
  rs->store.shownImage.fill(0);
  rs->store.shownImage[0] = 0x00F;
  rs->store.shownImage[1] = 0xFFF;
  renderStaticText(*rs, "A", 1, 4, true);
  EXPECT_EQ(frameAt(*rs, 0)[0], 0x00Fu);
  EXPECT_EQ(frameAt(*rs, 0)[1], 0xFFFu);
  // Column 0: v = 0xF + (0x1E << 16).
  EXPECT_EQ(frameAt(*rs, 1)[0], 0x7u);
  EXPECT_EQ(frameAt(*rs, 12)[0], 0x1E0u);
  EXPECT_EQ(frameAt(*rs, 16)[0], 0x1Eu);
  // Column 1: v = 0xFFF + (0x10EF << 16).
  EXPECT_EQ(frameAt(*rs, 4)[1], ((0xFFFu + (0x10EFu << 16)) >> 4) & 0xFFFFu);
  EXPECT_EQ(frameAt(*rs, 16)[1], 0x10EFu);
  expectHold(*rs, imageOf(rs->glyphs, "A"), 17, 20);
}

// Effect 5: frame k shows the text shifted down by 8 - k rows; frame 0 shows rows 8..11 in rows
// 0..3, frame 8 the text in place.
TEST(StaticText, FromBelow) {
  auto rs = freshState();
  renderStaticText(*rs, "AB", 1, 5, false);
  const Frame text = imageOf(rs->glyphs, "AB");
  for (int k = 0; k <= 8; ++k)
    for (int i = 0; i < kFrameColumns; ++i)
      ASSERT_EQ(frameAt(*rs, k)[i], text[i] >> (8 - k)) << "frame " << k << " col " << i;
  EXPECT_EQ(frameAt(*rs, 0)[2], 0xFu);
  EXPECT_EQ(frameAt(*rs, 8), text);
  expectHold(*rs, text, 9, 20);

  // With keepPrevious v = (S << 16) + S + (T << 8): here 0x10000 + 1 + 0xF0000 in column 2.
  auto kept = freshState();
  kept->store.shownImage.fill(0);
  kept->store.shownImage[2] = 0x001;
  renderStaticText(*kept, "AB", 1, 5, true);
  EXPECT_EQ(frameAt(*kept, 0)[2], 0x10u);
  EXPECT_EQ(frameAt(*kept, 8)[2], 0x1000u);
}

// Effect 6 uses the low byte only: frame 15 is the text's rows 0..7, steps pull the halves to
// the middle line (frames 13/14, 11/12, 9/10), frames 1..8 narrow the band by 16 columns a side.
TEST(StaticText, FromCentreUsesTheLowByte) {
  auto rs = freshState();
  renderStaticText(*rs, "ABH", 1, 6, false);
  const Frame text = imageOf(rs->glyphs, "ABH");
  EXPECT_EQ(frameAt(*rs, 0), darkFrame());
  EXPECT_EQ(frameAt(*rs, 1), darkFrame());
  for (int i = 0; i < kFrameColumns; ++i) EXPECT_EQ(frameAt(*rs, 15)[i], text[i] & 0xFFu);
  struct Step {
    int frames[2];
    std::uint32_t column0, column1, column3;  // A's 0x0F, A's 0xF0, B's 0xFF
  } steps[] = {
      {{13, 14}, 0x0E, 0x70, 0x7E}, {{11, 12}, 0x0C, 0x30, 0x3C}, {{9, 10}, 0x08, 0x10, 0x18}};
  for (const Step& s : steps)
    for (int f : s.frames) {
      EXPECT_EQ(frameAt(*rs, f)[0], s.column0) << f;
      EXPECT_EQ(frameAt(*rs, f)[1], s.column1) << f;
      EXPECT_EQ(frameAt(*rs, f)[2], 0u) << f;  // rows 8..11 only
      EXPECT_EQ(frameAt(*rs, f)[3], s.column3) << f;
    }
  expectHold(*rs, text, 16, 20);
}

TEST(StaticText, FromCentreWidensSixteenColumnsASide) {
  auto rs = freshState();
  renderStaticText(*rs, std::string(256, 'I'), 1, 6, false);  // 256 columns of rows 0..7
  for (int i = 0; i < kFrameColumns; ++i) ASSERT_EQ(frameAt(*rs, 9)[i], 0x18u);
  for (int k = 1; k <= 8; ++k) {
    const int cut = 16 * (9 - k);  // frame 8 keeps 16..239, frame 1 nothing
    for (int i = 0; i < kFrameColumns; ++i) {
      const bool kept = i >= cut && i < kFrameColumns - cut;
      ASSERT_EQ(frameAt(*rs, k)[i], kept ? 0x18u : 0u) << "frame " << k << " col " << i;
    }
  }
}

}  // namespace
}  // namespace nelvik::render
