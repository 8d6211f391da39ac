#include "preview/led_surface.h"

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

namespace {

// A line-to from (x0, y0) to (x1, y1), the end point not drawn. The dot uses only vertical
// strokes.
void stroke(Surface& s, int x, int y0, int y1, Rgb colour) {
  for (int y = y0; y < y1; ++y) s.setPixel(x, y, colour);
}

}  // namespace

void drawLed(Surface& surface, int col, int row, int penIndex) {
  if (col >= render::kBoardColumns || row >= render::kBoardRows) return;
  const Rgb colour = penColour(penIndex);
  const int x = dotX(col), y = dotY(row);
  stroke(surface, x + 1, y, y + 3, colour);
  stroke(surface, x + 2, y, y + 3, colour);
  stroke(surface, x, y + 1, y + 2, colour);
  stroke(surface, x + 3, y + 1, y + 2, colour);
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

}  // namespace nelvik::preview
