// The preview timer's step: which slot it draws, when it draws nothing, and the dots it leaves
// on the surface.
#include "preview/preview.h"
#include "preview/led_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace nelvik::preview {
namespace {

// The colour of the centre pixel row of dot (col, row): (X..X+3, Y+1) are all the dot's colour.
Rgb dotColour(const Surface& s, int col, int row) {
  return s.pixel(dotX(col) + 1, dotY(row) + 1);
}

struct PreviewFixture : ::testing::Test {
  render::FrameStore store;
  Preview preview;
  void SetUp() override { ASSERT_TRUE(render::allocate(store)); }

  // Marks slot `slot` with a lit column `slot % 96` in row 0, so the drawn slot can be read
  // back from the surface.
  void markSlots(int count) {
    for (int slot = 0; slot < count; ++slot) store.sequence[slot][slot % 96] = 1;
  }
  int drawnSlotColumn() const {
    int found = -1;
    for (int col = 0; col < 96; ++col)
      if (dotColour(preview.surface, col, 0) == kLit) {
        EXPECT_EQ(found, -1) << "two lit columns";
        found = col;
      }
    return found;
  }
};

TEST_F(PreviewFixture, TwoSlotsAlternate) {
  store.frameCount = 2;
  store.sequence[1][0] = 1;
  preview.previewOn = true;
  std::vector<bool> lit;
  for (int tick = 0; tick < 5; ++tick) {
    EXPECT_TRUE(previewStep(preview, store));
    lit.push_back(dotColour(preview.surface, 0, 0) == kLit);
  }
  EXPECT_EQ(lit, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(PreviewFixture, PlaysEverySlotAndWraps) {
  struct Case {
    std::uint32_t frameCount;
  } cases[] = {{3}, {97}, {6000}};
  for (auto [frameCount] : cases) {
    markSlots(static_cast<int>(frameCount));
    store.frameCount = frameCount;
    store.previewPosition = 0;
    preview.previewOn = true;
    for (std::uint32_t slot = 0; slot < frameCount; ++slot) {
      ASSERT_TRUE(previewStep(preview, store));
      ASSERT_EQ(drawnSlotColumn(), static_cast<int>(slot % 96)) << frameCount << " slot " << slot;
    }
    EXPECT_EQ(store.previewPosition, 0u) << frameCount;
    ASSERT_TRUE(previewStep(preview, store));
    EXPECT_EQ(drawnSlotColumn(), 0) << frameCount;
    EXPECT_EQ(store.previewPosition, 1u);
  }
}

// Off, or not more than the dark slot compiled: the position returns to 0 and the surface
// keeps what it showed.
TEST_F(PreviewFixture, DrawsNothingWhenOffOrEmpty) {
  struct Case {
    bool on;
    std::uint32_t frameCount;
  } cases[] = {{false, 50}, {true, 1}, {true, 0}};
  for (auto [on, frameCount] : cases) {
    Preview p;
    p.surface.setPixel(0, 0, Rgb{1, 2, 3});
    const Surface before = p.surface;
    p.previewOn = on;
    store.frameCount = frameCount;
    store.previewPosition = 17;
    EXPECT_FALSE(previewStep(p, store));
    EXPECT_EQ(store.previewPosition, 0u);
    EXPECT_EQ(p.surface.rgb, before.rgb) << on << " " << frameCount;
  }
}

TEST_F(PreviewFixture, ColumnWordShowsBitsZeroToElevenOnly) {
  store.frameCount = 2;
  store.previewPosition = 1;
  store.sequence[1][5] = 0x801;                                          // bottom and top dot
  store.sequence[1][6] = 0xF000;                                         // bits 12..15 only: dark
  for (int col = 96; col < 256; ++col) store.sequence[1][col] = 0xFFFF;  // the invisible margin
  preview.previewOn = true;
  ASSERT_TRUE(previewStep(preview, store));
  for (int col = 0; col < 96; ++col)
    for (int row = 0; row < 12; ++row) {
      const bool lit = col == 5 && (row == 0 || row == 11);
      // Every pixel of the dot: (X+1..X+2, Y), (X..X+3, Y+1), (X+1..X+2, Y+2).
      const int x = dotX(col), y = dotY(row);
      const int px[8][2] = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}};
      for (auto [dx, dy] : px)
        ASSERT_EQ(preview.surface.pixel(x + dx, y + dy), lit ? kLit : kUnlit)
            << "col " << col << " row " << row;
      // The corners of the box and the gap to the next dot stay background.
      ASSERT_EQ(preview.surface.pixel(x, y), kBackground);
      ASSERT_EQ(preview.surface.pixel(x + 3, y + 2), kBackground);
      ASSERT_EQ(preview.surface.pixel(x + 5, y + 1), kBackground);
    }
}

TEST_F(PreviewFixture, StopShowsUnlitDotsUntilPlayedAgain) {
  for (auto& frame : store.sequence) frame.fill(0xFFF);
  store.frameCount = 40;
  preview.previewOn = true;
  for (int i = 0; i < 3; ++i) previewStep(preview, store);
  ASSERT_EQ(dotColour(preview.surface, 50, 6), kLit);
  stopPreview(preview);
  EXPECT_FALSE(preview.previewOn);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(previewStep(preview, store));
  for (int col = 0; col < 96; ++col)
    for (int row = 0; row < 12; ++row) ASSERT_EQ(dotColour(preview.surface, col, row), kUnlit);
}

TEST_F(PreviewFixture, CompileHelpersSetTheFlag) {
  for (bool wasOn : {false, true}) {
    preview.previewOn = wasOn;
    bool seenDuringCompile = true;
    compileKeepingPreview(preview, [&] { seenDuringCompile = preview.previewOn; });
    EXPECT_FALSE(seenDuringCompile);
    EXPECT_EQ(preview.previewOn, wasOn);
    seenDuringCompile = true;
    compileAndPlay(preview, [&] { seenDuringCompile = preview.previewOn; });
    EXPECT_FALSE(seenDuringCompile);
    EXPECT_TRUE(preview.previewOn);
  }
}

}  // namespace
}  // namespace nelvik::preview

namespace nelvik::preview {
namespace {

// The preview at 1.25 (120 dpi), 1.5 (144 dpi), 1.75 and 2 (192 dpi): every lit dot has the one
// shape of the first (a plain stretch would make every other one wider), and that shape is the
// same mirrored left to right and top to bottom, as the dot at 96 dpi is (not a thin bar across
// and a thick one down); at 2 each pixel is a 2 x 2 block.
TEST(ScaledPreview, EveryDotKeepsOneShape) {
  Surface surface(kPreviewWidth, kPreviewHeight);
  render::Frame all{};
  for (int c = 0; c < 96; ++c) all[c] = 0xFFF;
  drawPreviewFrame(surface, all);
  for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    SCOPED_TRACE(scale);
    const Surface big = scaleSurface(surface, scale);
    ASSERT_EQ(big.width, static_cast<int>(std::lround(kPreviewWidth * scale)));
    ASSERT_EQ(big.height, static_cast<int>(std::lround(kPreviewHeight * scale)));
    // A dot's shape: the lit pixels of the box from its scaled origin.
    const int box = static_cast<int>(std::ceil(4 * scale));
    const auto shapeAt = [&](int col, int row) {
      const int x0 = static_cast<int>(std::lround(dotX(col) * scale));
      const int y0 = static_cast<int>(std::lround(dotY(row) * scale));
      std::string shape;
      for (int y = -1; y <= box; ++y)
        for (int x = -1; x <= box; ++x) shape += big.pixel(x0 + x, y0 + y) == kLit ? '#' : '.';
      return shape;
    };
    const std::string first = shapeAt(0, 11);
    EXPECT_NE(first.find('#'), std::string::npos);
    // The lit pixels' rows and columns, and the same mirrored.
    const int side = box + 2;
    std::vector<std::string> rows;
    for (int y = 0; y < side; ++y) {
      const std::string row = first.substr(static_cast<std::size_t>(y * side), side);
      if (row.find('#') != std::string::npos) rows.push_back(row.substr(0, row.rfind('#') + 1));
    }
    std::size_t left = std::string::npos;
    for (const std::string& row : rows) left = std::min(left, row.find('#'));
    for (std::string& row : rows) row.erase(0, left);
    std::size_t width = 0;
    for (const std::string& row : rows) width = std::max(width, row.size());
    std::vector<std::string> leftRight = rows;
    for (std::string& row : leftRight) {
      row.resize(width, '.');
      std::reverse(row.begin(), row.end());
      row.erase(row.find_last_not_of('.') + 1);
    }
    const std::vector<std::string> upDown(rows.rbegin(), rows.rend());
    EXPECT_EQ(leftRight, rows) << "lopsided across";
    EXPECT_EQ(upDown, rows) << "lopsided down";
    for (int col = 0; col < 96; ++col)
      for (int row = 0; row < 12; ++row) ASSERT_EQ(shapeAt(col, row), first) << col << "," << row;
  }
  const Surface doubled = scaleSurface(surface, 2.0);
  for (int y = 0; y < doubled.height; ++y)
    for (int x = 0; x < doubled.width; ++x)
      ASSERT_EQ(doubled.pixel(x, y), surface.pixel(x / 2, y / 2)) << x << "," << y;
}

}  // namespace
}  // namespace nelvik::preview
