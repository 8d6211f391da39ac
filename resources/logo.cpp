// The ABOUT picture of resources/logo.h.
#include "resources/logo.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace nelvik::resources {

namespace {

// Seven rows for each letter of the logo's glyph table below; a row of a letter sits at index
// letter * 7 + row in the table.
constexpr int kLogoRows = 7;
// The six letters in the order of the word, each as seven rows of five characters, top row first,
// where '#' is a lit dot.
constexpr std::array<const char*, 6 * kLogoRows> kLogoGlyphs = {
    // n
    ".....",
    ".....",
    "####.",
    "#...#",
    "#...#",
    "#...#",
    "#...#",
    // e
    ".....",
    ".....",
    ".###.",
    "#...#",
    "#####",
    "#....",
    ".###.",
    // l
    ".##..",
    "..#..",
    "..#..",
    "..#..",
    "..#..",
    "..#..",
    ".###.",
    // v
    ".....",
    ".....",
    "#...#",
    "#...#",
    "#...#",
    ".#.#.",
    "..#..",
    // i
    "..#..",
    ".....",
    ".##..",
    "..#..",
    "..#..",
    "..#..",
    ".###.",
    // k
    "#....",
    "#....",
    "#..#.",
    "#.#..",
    "##...",
    "#.#..",
    "#..#.",
};

}  // namespace

Bitmap makeLogo() {
  // A letter takes 6 columns (5 dots and a dark gap), and the last gap is dropped, so there are 35
  // columns. The picture is 35 * 5 + 12 = 187 pixels wide and 7 * 5 + 12 = 47 high.
  constexpr int kLetters = 6, kColumns = kLetters * 6 - 1, kPitch = 5, kMargin = 6;
  Bitmap b;
  b.width = kColumns * kPitch + 2 * kMargin;
  b.height = kLogoRows * kPitch + 2 * kMargin;
  b.rgb.assign(static_cast<std::size_t>(b.width) * b.height * 3, 0);
  // Writes three bytes (red, green, blue) of the row-major buffer; every x, y passed below stays
  // inside it.
  auto put = [&](int x, int y, std::array<std::uint8_t, 3> c) {
    std::size_t at = (static_cast<std::size_t>(y) * b.width + x) * 3;
    b.rgb[at] = c[0];
    b.rgb[at + 1] = c[1];
    b.rgb[at + 2] = c[2];
  };
  for (int col = 0; col < kColumns; ++col) {
    for (int row = 0; row < kLogoRows; ++row) {
      int letter = col / 6, within = col % 6;
      // Column 5 of a letter is its gap: it is never lit and never indexes the 5-character row.
      bool lit = within < 5 && kLogoGlyphs[letter * kLogoRows + row][within] == '#';
      std::array<std::uint8_t, 3> colour =
          lit ? std::array<std::uint8_t, 3>{255, 220, 0} : std::array<std::uint8_t, 3>{45, 45, 45};
      // The dot is a plus inside the 3 x 3 pixels from (x, y); the other pixels of its 5-pixel
      // cell stay black. The last dot reaches x = 6 + 34 * 5 + 2 = 178 and y = 6 + 6 * 5 + 2 = 38.
      int x = kMargin + col * kPitch, y = kMargin + row * kPitch;
      put(x + 1, y, colour);
      put(x, y + 1, colour);
      put(x + 1, y + 1, colour);
      put(x + 2, y + 1, colour);
      put(x + 1, y + 2, colour);
    }
  }
  return b;
}

}  // namespace nelvik::resources
