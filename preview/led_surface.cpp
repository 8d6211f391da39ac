#include "preview/led_surface.h"

#include <algorithm>
#include <cmath>

namespace nelvik::preview {

Rgb penColour(int penIndex) {
  switch (penIndex) {
    case 1:
      return kPens[0];
    case 2:
      return kPens[1];
    case 3:
      return kPens[2];
    case 4:
      return kPens[5];
    default:
      return kPens[3];
  }
}

Rgb Surface::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return kBackground;
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
}

void Surface::setPixel(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  rgb[at] = colour.r;
  rgb[at + 1] = colour.g;
  rgb[at + 2] = colour.b;
}

void drawLed(Surface& surface, int col, int row, int penIndex) {
  if (col >= render::kBoardColumns || row >= render::kBoardRows) return;
  const Rgb colour = penColour(penIndex);
  const int x = dotX(col), y = dotY(row);
  for (const DotPixel& p : kDotPixels) surface.setPixel(x + p.dx, y + p.dy, colour);
}

void drawPreviewFrame(Surface& surface, const render::Frame& frame) {
  for (int col = 0; col < render::kBoardColumns; ++col)
    for (int row = 0; row < render::kBoardRows; ++row)
      drawLed(surface, col, row, (frame[col] & render::rowBit(row)) ? kLitPen : kUnlitPen);
}

void clearPreview(Surface& surface) {
  for (int col = 0; col < render::kBoardColumns; ++col)
    for (int row = 0; row < render::kBoardRows; ++row) drawLed(surface, col, row, kUnlitPen);
}

namespace {

// Which of a dot's `size` pixels (4 across, 3 down) the scaled pixel `d` of its `span` shows.
// Counted from the nearer edge of the dot, so the two halves mirror each other: a dot keeps its
// symmetric shape at every scale (from the left edge alone, 1.5 makes the left column and the
// middle rows a pixel thicker than their mirror images).
int dotPixel(int d, int span, int size, double scale) {
  const bool farHalf = 2 * d >= span;
  const int fromEdge = farHalf ? span - 1 - d : d;
  const int pixel = std::min((size - 1) / 2, static_cast<int>((fromEdge + 0.5) / scale));
  return farHalf ? size - 1 - pixel : pixel;
}

// For each pixel of a scaled axis, the source pixel it shows. The dots' cells start at 13 and
// follow every 7 pixels (`cells` of them); every cell is scaled the same way: the dot's `dotSize`
// pixels to round(dotSize x scale) pixels, symmetric, and the gap after it. Before the first
// cell, the margin is scaled plainly.
std::vector<int> scaledAxis(int sourceSize, int cells, int dotSize, double scale) {
  const int size = static_cast<int>(std::lround(sourceSize * scale));
  std::vector<int> source(static_cast<std::size_t>(std::max(size, 0)));
  const auto cellStart = [&](int k) {
    return static_cast<int>(std::lround((13 + kPitch * k) * scale));
  };
  const int dotSpan = static_cast<int>(std::lround(dotSize * scale));
  for (int d = 0; d < std::min(size, cellStart(0)); ++d)
    source[static_cast<std::size_t>(d)] = std::min(sourceSize - 1, static_cast<int>(d / scale));
  for (int k = 0; k < cells; ++k) {
    const int start = cellStart(k), end = k + 1 < cells ? cellStart(k + 1) : size;
    for (int d = start; d < std::min(end, size); ++d) {
      const int offset = d - start < dotSpan ? dotPixel(d - start, dotSpan, dotSize, scale)
                                             : std::clamp(static_cast<int>((d - start) / scale),
                                                          dotSize, kPitch - 1);
      source[static_cast<std::size_t>(d)] = std::min(sourceSize - 1, 13 + kPitch * k + offset);
    }
  }
  return source;
}

}  // namespace

Surface scaleSurface(const Surface& surface, double scale) {
  scale = std::clamp(scale, 1.0, 4.0);
  const std::vector<int> xs = scaledAxis(surface.width, 96, 4, scale);
  const std::vector<int> ys = scaledAxis(surface.height, 12, 3, scale);
  Surface out(static_cast<int>(xs.size()), static_cast<int>(ys.size()));
  const std::size_t rowBytes = xs.size() * 3;
  for (std::size_t y = 0; y < ys.size(); ++y) {
    std::uint8_t* to = out.rgb.data() + y * rowBytes;
    // Rows and columns that show the same source pixels are copied, not looked up again: a
    // scaled GIF export draws every frame this way.
    if (y > 0 && ys[y] == ys[y - 1]) {
      std::copy_n(to - rowBytes, rowBytes, to);
      continue;
    }
    const std::uint8_t* from =
        surface.rgb.data() + static_cast<std::size_t>(ys[y]) * surface.width * 3;
    for (std::size_t x = 0; x < xs.size(); ++x)
      std::copy_n(from + static_cast<std::size_t>(xs[x]) * 3, 3, to + x * 3);
  }
  return out;
}

}  // namespace nelvik::preview
