// LED dots on a pixel raster: the picture the desktop preview shows and the exported GIF/PNG
// frames use. The surface is owned by the caller; a window backend only shows it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/frame_store.h"

namespace nelvik::preview {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The six pens, in the order they are made. Pen index 1..4 chooses pens 1st, 2nd, 3rd and 6th;
// every other index (0 among them) chooses the 4th, the unlit colour. The 5th is never chosen.
inline constexpr std::array<Rgb, 6> kPens = {Rgb{255, 0, 0},  Rgb{0, 255, 0},  Rgb{255, 220, 0},
                                             Rgb{45, 45, 45}, Rgb{45, 45, 45}, Rgb{250, 250, 250}};
inline constexpr int kLitPen = 4;
inline constexpr int kUnlitPen = 0;
inline constexpr Rgb kLit{250, 250, 250};
inline constexpr Rgb kUnlit{45, 45, 45};
inline constexpr Rgb kBackground{0, 0, 0};

Rgb penColour(int penIndex);

// Dot origin in surface pixels: X = 7*col + 13, Y = 90 - 7*row (row 0 at the bottom).
inline constexpr int kPitch = 7;
inline constexpr int dotX(int col) {
  return kPitch * col + 13;
}
inline constexpr int dotY(int row) {
  return 90 - kPitch * row;
}

// The smallest surface that holds all 96 x 12 dots with the same margin on the right and at the
// bottom as on the left and at the top (13 pixels).
inline constexpr int kPreviewWidth = dotX(95) + 4 + 13;  // 695
inline constexpr int kPreviewHeight = dotY(0) + 3 + 13;  // 106

// An RGB raster, row-major, 3 bytes a pixel, black when made.
struct Surface {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  Surface() = default;
  Surface(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 0) {}
  Rgb pixel(int x, int y) const;
  void setPixel(int x, int y, Rgb colour);  // pixels outside the surface are ignored
};

// Draws one dot: nothing for col >= 96 or row >= 12. Otherwise the pen's colour on the eight
// pixels of the 4 x 3 box at (X, Y): (X+1..X+2, Y), (X..X+3, Y+1), (X+1..X+2, Y+2). These are the
// four strokes (X+1,Y)-(X+1,Y+3), (X+2,Y)-(X+2,Y+3), (X,Y+1)-(X,Y+2), (X+3,Y+1)-(X+3,Y+2), each
// drawn without its end point.
void drawLed(Surface& surface, int col, int row, int penIndex);

// Those eight pixels as offsets from (X, Y), row by row: for drawings that are not RGB, such as
// the GIF encoder's palette indices.
struct DotPixel {
  int dx, dy;
};
inline constexpr std::array<DotPixel, 8> kDotPixels = {
    {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}}};

// All 96 x 12 dots of a frame: lit where bit `row` of column `col` is set. Columns 96..255 and
// bits 12..31 are never shown.
void drawPreviewFrame(Surface& surface, const render::Frame& frame);

// Every dot unlit.
void clearPreview(Surface& surface);

// The preview at `scale` (1..4, a display's dots per inch over 96): round(width x scale) by
// round(height x scale) pixels, drawn cell by cell on the dots' 7-pixel pitch with the same
// rounding in every cell, so every dot keeps one shape and sharp edges (a plain stretch by 1.5
// makes every other dot wider or taller); only the gaps between dots differ by a pixel. The dot
// is scaled from its edges inwards, so its shape stays symmetric left to right and top to
// bottom. At a whole scale it is each pixel as a square block.
Surface scaleSurface(const Surface& surface, double scale);

}  // namespace nelvik::preview
