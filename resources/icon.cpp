#include "resources/icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace nelvik::resources {

namespace {

// The dots, 6 x 6, top row first: '#' lit, '.' dark. A lower-case "n", as the board shows it.
constexpr std::array<const char*, 6> kDots = {
    "......",  //
    "#.##..",  //
    "##..#.",  //
    "#...#.",  //
    "#...#.",  //
    "#...#.",  //
};
constexpr int kGrid = 6;

struct Colour {
  float r, g, b;
};
constexpr Colour kFace{12, 12, 12};
constexpr Colour kLit{255, 176, 32};
constexpr Colour kDark{58, 48, 40};

// Coverage of the point (x, y), in units of the icon's side (0..1): 0 outside, 1 inside.
// Returns the colour there.
Colour colourAt(float x, float y, float& coverage) {
  // The face: a square with rounded corners.
  const float corner = 0.16f;
  const float cx = std::clamp(x, corner, 1 - corner);
  const float cy = std::clamp(y, corner, 1 - corner);
  const float dx = x - cx, dy = y - cy;
  coverage = dx * dx + dy * dy <= corner * corner ? 1.0f : 0.0f;
  // The dots: centred in the face's cells, a margin of half a cell around them.
  const float margin = 0.08f;
  const float pitch = (1 - 2 * margin) / kGrid;
  const int col = static_cast<int>(std::floor((x - margin) / pitch));
  const int row = static_cast<int>(std::floor((y - margin) / pitch));
  if (col < 0 || row < 0 || col >= kGrid || row >= kGrid) return kFace;
  const float px = margin + (col + 0.5f) * pitch, py = margin + (row + 0.5f) * pitch;
  const float radius = pitch * 0.38f;
  if ((x - px) * (x - px) + (y - py) * (y - py) > radius * radius) return kFace;
  return kDots[static_cast<std::size_t>(row)][col] == '#' ? kLit : kDark;
}

}  // namespace

std::vector<std::uint8_t> iconPixels(int size) {
  size = std::clamp(size, 8, 256);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  // 4 x 4 samples a pixel smooth the round dots and corners at the small sizes.
  constexpr int kSamples = 4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          float coverage = 0;
          const Colour c = colourAt((x + (sx + 0.5f) / kSamples) / size,
                                    (y + (sy + 0.5f) / kSamples) / size, coverage);
          r += c.r * coverage, g += c.g * coverage, b += c.b * coverage, a += coverage;
        }
      }
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      // Colours are averaged over the covered samples only (not premultiplied).
      const float n = a > 0 ? a : 1;
      p[0] = static_cast<std::uint8_t>(std::lround(r / n));
      p[1] = static_cast<std::uint8_t>(std::lround(g / n));
      p[2] = static_cast<std::uint8_t>(std::lround(b / n));
      p[3] = static_cast<std::uint8_t>(std::lround(a * 255 / (kSamples * kSamples)));
    }
  }
  return pixels;
}

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// One image of an icon file: a BITMAPINFOHEADER (its height counts the image and the mask),
// the pixels bottom row first as blue, green, red, alpha, then the mask, bottom row first,
// each row padded to 4 bytes; a set bit is a transparent pixel.
std::vector<std::uint8_t> iconImage(int size) {
  const std::vector<std::uint8_t> rgba = iconPixels(size);
  const std::uint32_t maskRow = static_cast<std::uint32_t>((size + 31) / 32 * 4);
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size) * 2);
  put16(out, 1);   // planes
  put16(out, 32);  // bits a pixel
  put32(out, 0);   // no compression
  put32(out, static_cast<std::uint32_t>(size * size * 4) + maskRow * size);
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution, palette
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskRow, 0);
    for (int x = 0; x < size; ++x)
      if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> iconFile() {
  constexpr std::size_t kCount = std::size(kIconSizes);
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // an icon (2 would be a cursor)
  put16(out, kCount);
  std::vector<std::vector<std::uint8_t>> images;
  std::uint32_t offset = 6 + 16 * kCount;
  for (int size : kIconSizes) {
    images.push_back(iconImage(size));
    out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));  // 0 stands for 256
    out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, static_cast<std::uint32_t>(images.back().size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(images.back().size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace nelvik::resources
