/*
 * Pixel work for exported pictures. It finds the nearest palette entry for a colour and enlarges a
 * surface by a whole number. It also picks evenly spaced slots for a contact sheet and lays the
 * tiles out in rows, stamping each tile with its slot number in a 3 x 5 digit font.
 */
#include "cli/picture.h"

#include <cstring>

namespace nelvik::cli {

namespace {

std::uint32_t packed(preview::Rgb c) {
  // Packs a colour as 0xRRGGBB, so two colours compare as one integer.
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

// 3 x 5 pixel digits, one row of three bits per entry, the leftmost pixel in bit 2.
constexpr std::uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

}  // namespace

std::uint8_t paletteIndex(preview::Rgb colour) {
  const std::uint32_t p = packed(colour);
  // The three preview colours are by far the most frequent: test them first.
  for (std::uint8_t i = 0; i < 3; ++i)
    if (p == packed(kGifPalette[i])) return i;
  // Otherwise the smallest squared RGB distance wins; with a strict less-than, a tie keeps the
  // lower index, and the fourth entry is never tried.
  std::uint8_t best = 0;
  long bestDistance = -1;
  for (std::uint8_t i = 0; i < 3; ++i) {
    const long dr = long{colour.r} - kGifPalette[i].r, dg = long{colour.g} - kGifPalette[i].g,
               db = long{colour.b} - kGifPalette[i].b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

preview::Surface scaleSurface(const preview::Surface& surface, int factor) {
  // Factor 1 or less returns a copy of the surface unchanged.
  if (factor <= 1) return surface;
  preview::Surface out(surface.width * factor, surface.height * factor);
  const std::size_t outRow = static_cast<std::size_t>(out.width) * 3;
  for (int y = 0; y < surface.height; ++y) {
    std::uint8_t* first = &out.rgb[static_cast<std::size_t>(y) * factor * outRow];
    const std::uint8_t* in = &surface.rgb[static_cast<std::size_t>(y) * surface.width * 3];
    std::uint8_t* o = first;
    for (int x = 0; x < surface.width; ++x, in += 3)
      for (int k = 0; k < factor; ++k, o += 3) std::memcpy(o, in, 3);
    // Each source row is widened once into the first output row, then copied down factor - 1
    // times: with factor 3 and width 2, an 18-byte row is copied twice more.
    for (int k = 1; k < factor; ++k) std::memcpy(first + k * outRow, first, outRow);
  }
  return out;
}

std::vector<int> contactSheetSlots(int frameCount, int maxTiles) {
  std::vector<int> slots;
  if (frameCount <= 0 || maxTiles <= 0) return slots;
  // Ceiling division: frameCount 200 with 64 tiles gives step 4, so slots 0, 4, ..., 196, which is
  // 50 tiles.
  const int step = (frameCount + maxTiles - 1) / maxTiles;
  for (int s = 0; s < frameCount; s += step) slots.push_back(s);
  return slots;
}

void drawDigits(preview::Surface& surface, int x, int y, const std::string& text,
                preview::Rgb colour) {
  for (char ch : text) {
    if (ch >= '0' && ch <= '9')
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
          if (kDigitRows[ch - '0'][r] & (4 >> c)) surface.setPixel(x + c, y + r, colour);
    // Every character moves on 4 pixels, a digit plus a one-pixel gap; a character that is not a
    // digit still advances.
    x += 4;
  }
}

preview::Surface contactSheet(std::span<const preview::Surface> tiles, std::span<const int> slots,
                              int columns) {
  if (tiles.empty() || columns <= 0) return {};
  const int tileWidth = tiles.front().width, tileHeight = tiles.front().height;
  const int count = static_cast<int>(tiles.size());
  // Fewer tiles than columns narrows the sheet: 10 tiles at 4 columns give 3 rows, with 2 empty
  // places in the last row.
  const int cols = std::min(columns, count);
  const int rows = (count + cols - 1) / cols;
  preview::Surface sheet(tileWidth * cols, tileHeight * rows);
  const std::size_t tileRow = static_cast<std::size_t>(tileWidth) * 3;
  for (int i = 0; i < count; ++i) {
    const int x0 = (i % cols) * tileWidth, y0 = (i / cols) * tileHeight;
    // Copied row by row, because a sheet row is wider than a tile row.
    for (int y = 0; y < tileHeight; ++y)
      std::memcpy(&sheet.rgb[(static_cast<std::size_t>(y0 + y) * sheet.width + x0) * 3],
                  &tiles[i].rgb[y * tileRow], tileRow);
    // The dots begin 13 pixels from the tile's top and left edges; the number fits above them.
    if (i < static_cast<int>(slots.size()))
      drawDigits(sheet, x0 + 2, y0 + 2, std::to_string(slots[i]), preview::kUnlit);
  }
  return sheet;
}

}  // namespace nelvik::cli
