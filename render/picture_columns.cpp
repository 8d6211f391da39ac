// Scaling a picture's pixels down to the board's 12 rows of LED columns: each LED the
// area-weighted average brightness of the pixels under it, lit above the middle.
#include <algorithm>
#include <cstdint>

#include "render/picture.h"

namespace nelvik::render {

namespace {

// Luminance in thousandths (0..255 000) times opacity (0..255): a pixel's brightness over the
// dark board. Middle grey, fully opaque, is exactly the threshold, so it stays dark. The sums are
// unsigned: none is negative, and none passes 65 025 000 times a cell's w x h units, with w x h
// at most 16 Mi (about 2^50); every pixel of a picture passes here, and the sanitizer builds
// check each signed product.
constexpr std::uint64_t kLumaMax = 255000;
constexpr std::uint64_t kThreshold = 128000 * 255;

[[gnu::always_inline]] inline std::uint64_t pixelValue(const std::uint8_t* p, bool invert) {
  const std::uint64_t luma = 299u * p[0] + 587u * p[1] + 114u * p[2];
  return (invert ? kLumaMax - luma : luma) * p[3];
}

// How one axis of n source pixels maps onto `count` of `full` output cells: output cell o covers
// [o * n, (o + 1) * n) and source pixel i covers [i * full, (i + 1) * full), in units of
// 1 / (n * full) of the picture; the overlap is the source pixel's weight in that cell.
struct Span {
  std::int64_t first, last;  // source pixels first..last
};
Span spanOf(std::int64_t o, std::int64_t n, std::int64_t full) {
  return {o * n / full, ((o + 1) * n - 1) / full};
}
std::int64_t weightOf(std::int64_t o, std::int64_t i, std::int64_t n, std::int64_t full) {
  return std::min((o + 1) * n, (i + 1) * full) - std::max(o * n, i * full);
}

}  // namespace

std::vector<ColumnWord> pictureColumns(std::span<const std::uint8_t> rgba, int width, int height,
                                       bool invert) {
  const std::int64_t w = width, h = height;
  const std::int64_t full = std::max<std::int64_t>(1, (w * kBoardRows + h / 2) / h);
  const std::int64_t out = std::min<std::int64_t>(full, kMaxPictureColumns);
  // Only the source columns under the kept output columns are looked at.
  const std::int64_t usedWidth = std::min(w, spanOf(out - 1, w, full).last + 1);
  std::vector<ColumnWord> columns(static_cast<std::size_t>(out), 0);
  std::vector<std::uint64_t> rowSums(static_cast<std::size_t>(usedWidth));
  // Lit when the average exceeds the threshold: sum > threshold x the cell's area (w x h units).
  const std::uint64_t limit = kThreshold * static_cast<std::uint64_t>(w * h);
  for (int y = 0; y < kBoardRows; ++y) {  // y = 0 is the top row, LED row 11
    std::fill(rowSums.begin(), rowSums.end(), 0u);
    const Span rows = spanOf(y, h, kBoardRows);
    for (std::int64_t j = rows.first; j <= rows.last; ++j) {
      const auto wy = static_cast<std::uint64_t>(weightOf(y, j, h, kBoardRows));
      const std::uint8_t* line = rgba.data() + static_cast<std::size_t>(j * w * 4);
      for (std::int64_t i = 0; i < usedWidth; ++i)
        rowSums[static_cast<std::size_t>(i)] += wy * pixelValue(line + i * 4, invert);
    }
    for (std::int64_t x = 0; x < out; ++x) {
      const Span cols = spanOf(x, w, full);
      std::uint64_t sum = 0;
      for (std::int64_t i = cols.first; i <= cols.last; ++i)
        sum += static_cast<std::uint64_t>(weightOf(x, i, w, full)) *
               rowSums[static_cast<std::size_t>(i)];
      if (sum > limit) columns[static_cast<std::size_t>(x)] |= rowBit(kBoardRows - 1 - y);
    }
  }
  return columns;
}

}  // namespace nelvik::render
