// Presence effects (sparkle, blink) on the current text, drawn with the tiny test font.
#include "render/presence_effects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "render/random.h"
#include "tests/tiny_font.h"

namespace nelvik::render {
namespace {

using namespace testing;  // the tiny font and its frames

void expectEnd(const RenderState& rs, int n, const Frame& text) {
  EXPECT_EQ(frameAt(rs, n), text);
  expectEndsAt(rs, n, text);
}

// 0 seconds, or a number of seconds below 0, or an effect other than 0 and 1: only the closing
// frame, the text.
TEST(PresenceEffect, ClosingFrameOnly) {
  struct Case {
    std::int32_t effect, seconds;
  } cases[] = {{0, 0}, {1, 0}, {0, -3}, {1, -1}, {2, 5}, {-1, 5}};
  for (auto [effect, seconds] : cases) {
    auto rs = withText("EA");
    renderPresenceEffect(*rs, "B", effect, seconds);
    expectEnd(*rs, 0, imageOf(rs->glyphs, "EA"));
    EXPECT_EQ(rs->rng.state, Random{}.state) << effect << " " << seconds;
  }
}

// Every second: 9 frames of the text, then 5 dark ones.
TEST(PresenceEffect, BlinkNineOnFiveOff) {
  auto rs = withText("EA");
  renderPresenceEffect(*rs, " ", 1, 2);
  const Frame text = imageOf(rs->glyphs, "EA");
  for (int f = 0; f < 28; ++f) {
    const bool on = (f >= 0 && f <= 8) || (f >= 14 && f <= 22);
    EXPECT_EQ(frameAt(*rs, f), on ? text : darkFrame()) << f;
  }
  expectEnd(*rs, 28, text);
}

// Effect 0 redone from its rules with a generator of its own: groups of four frames from frame
// 1, each the text with k = lit/10 LEDs off (lit: rows 0..7 only), searched in the group's first
// frame with at most 1256 column/row pairs. Counts the searches that gave up.
std::vector<Frame> sparkle(const Frame& text, int n, Random& rng, int* givenUp) {
  int lit = 0;
  for (ColumnWord column : text) lit += std::popcount(column & 0xFFu);
  const int k = lit / 10;
  std::vector<Frame> frames(n + 1, text);
  *givenUp = 0;
  for (int first = 1; first < n; first += 4) {
    Frame group = text;
    for (int i = 0; i < k; ++i) putOutRandomLed(group, rng, givenUp);
    for (int f = first; f < first + 4 && f < n; ++f) frames[f] = group;
  }
  return frames;
}

// Number of LEDs of rows 0..11 lit in `text` but dark in `frame`.
int ledsOff(const Frame& text, const Frame& frame) {
  int off = 0;
  for (int c = 0; c < kFrameColumns; ++c) off += std::popcount(text[c] & ~frame[c] & 0xFFFu);
  return off;
}

// "BBB": six columns, 48 lit LEDs in rows 0..7 (72 in rows 0..11), so k = 4. One second: groups
// 1-4, 5-8, 9-12 and frame 13 alone; frames 0 and 14 are the text.
TEST(PresenceEffect, SparkleGroupsOfFour) {
  auto rs = withText("BBB");
  const Frame text = imageOf(rs->glyphs, "BBB");
  Random reference;
  int givenUp = 0;
  const std::vector<Frame> want = sparkle(text, 14, reference, &givenUp);
  renderPresenceEffect(*rs, " ", 0, 1);
  for (int f = 0; f <= 14; ++f) ASSERT_EQ(frameAt(*rs, f), want[f]) << "frame " << f;
  EXPECT_EQ(rs->rng.state, reference.state);
  EXPECT_EQ(frameAt(*rs, 0), text);
  for (int f = 1; f < 14; ++f) {
    EXPECT_EQ(frameAt(*rs, f), frameAt(*rs, 1 + (f - 1) / 4 * 4)) << f;
    EXPECT_EQ(ledsOff(text, frameAt(*rs, f)), 4) << f;
  }
  EXPECT_NE(frameAt(*rs, 1), frameAt(*rs, 5));
  expectEnd(*rs, 14, text);
}

// Fewer than ten lit LEDs in rows 0..7 (rows 8..11 do not count): nothing goes off and nothing
// is drawn from the generator.
TEST(PresenceEffect, SparkleNeedsTenLitLeds) {
  for (const char* text : {"I", "TTTTTTTT", ""}) {
    auto rs = withText(text);
    renderPresenceEffect(*rs, " ", 0, 2);
    for (int f = 0; f <= 28; ++f) ASSERT_EQ(frameAt(*rs, f), imageOf(rs->glyphs, text)) << f;
    EXPECT_EQ(rs->rng.state, Random{}.state) << text;
    expectEnd(*rs, 28, imageOf(rs->glyphs, text));
  }
}

// With 13 lit LEDs among 3072 places some searches run out of their 1256 pairs and take the
// last pair drawn, lit or not. Every column carries bits 16..19 (not on the board), and a
// removal clears them in its column, so the frames show which pair was taken.
TEST(PresenceEffect, SparkleSearchIsBoundedAndMasksTo12Bits) {
  const std::string text = "IH" + std::string(253, 'x');  // 8 + 5 lit in rows 0..7: k = 1
  auto rs = withText(text);
  testing::setGlyph(rs->glyphs, 'x', {0xF0000});
  const Frame image = imageOf(rs->glyphs, text);
  Random reference;
  int givenUp = 0;
  const std::vector<Frame> want = sparkle(image, 14 * 100, reference, &givenUp);
  ASSERT_GT(givenUp, 0) << "no search ran out: the case shows nothing";
  renderPresenceEffect(*rs, " ", 0, 100);
  for (int f = 0; f <= 1400; ++f) ASSERT_EQ(frameAt(*rs, f), want[f]) << "frame " << f;
  EXPECT_EQ(rs->rng.state, reference.state);
  // A search that ran out and took a dark LED leaves only the cleared bits 16..19 behind.
  int darkTaken = 0;
  for (int f = 1; f < 1400; ++f)
    for (int c = 0; c < kFrameColumns; ++c)
      darkTaken +=
          frameAt(*rs, f)[c] != image[c] && (frameAt(*rs, f)[c] & 0xFFFu) == (image[c] & 0xFFFu);
  EXPECT_GT(darkTaken, 0) << "no search that ran out left a mark: the case shows nothing";
  expectEnd(*rs, 1400, image);
}

// 436 seconds and more do not fit the work area: the effect is cut to frames 0..6099.
TEST(PresenceEffect, LongEffectIsCutToTheWorkArea) {
  for (std::int32_t effect : {0, 1}) {
    auto rs = withText("BBB");
    renderPresenceEffect(*rs, " ", effect, 9999);
    expectEnd(*rs, kStoreFrames - 1, imageOf(rs->glyphs, "BBB"));
  }
  auto rs = withText("EA");
  renderPresenceEffect(*rs, " ", 1, 435);
  EXPECT_EQ(rs->store.pendingCount, 6090);
  EXPECT_EQ(frameAt(*rs, 6089), darkFrame());
  EXPECT_EQ(frameAt(*rs, 6090), imageOf(rs->glyphs, "EA"));
}

}  // namespace
}  // namespace nelvik::render
