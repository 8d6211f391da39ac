// Pictures on the board: PNG and GIF files (animated GIFs too) turned into LED columns.
//
// A picture becomes 12 rows of lit and dark LEDs. A picture 12 pixels high is taken pixel for
// pixel; any other height is scaled to 12 rows keeping its aspect ratio (the area average of
// the pixels each LED covers). A pixel counts by its brightness over a dark board: its luminance
// (0.299 R + 0.587 G + 0.114 B) times its opacity, so a transparent pixel is dark whatever its
// colour. An LED is lit when that value, averaged over its area, is brighter than middle grey
// (above 128 of 255). Inverted (for dark logos on a light background) the luminance counts from
// the other end, 255 - Y, and transparent pixels still stay dark.
//
// Everything here is pure: bytes in, columns out; no file is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/frame_store.h"

namespace nelvik::render {

// Bounds on what a picture may cost. A picture whose canvas is larger than kMaxPicturePixels is
// refused before anything is decoded (its header alone can claim 100 000 x 100 000 pixels).
// The other bounds cut an animation: frames past them are not read.
inline constexpr std::uint64_t kMaxPicturePixels = 16u * 1024 * 1024;  // 64 MiB as RGBA
// Canvas pixels converted over all frames of an animation (each frame is the whole canvas).
inline constexpr std::uint64_t kMaxAnimationPixels = 256u * 1024 * 1024;
// LED columns kept over all frames (4 bytes each: 16 MiB).
inline constexpr std::uint64_t kMaxAnimationColumns = 4u * 1024 * 1024;
// Columns of a converted picture: a running picture of more columns would not fit the work
// area anyway (its closing frame is width + 111).
inline constexpr int kMaxPictureColumns = kStoreFrames;
// Board frames of an animation: later frames could never be shown.
inline constexpr int kMaxAnimationTicks = kStoreFrames;

// The board plays 20 frames a second (50 ms each). A GIF delay in hundredths of a second
// becomes the nearest whole number of board frames, at least one: 3 -> 1, 10 -> 2, 70 -> 14.
int ticksOfDelay(int centiseconds);

// Columns of a picture width x height after scaling to 12 rows: the width times 12 / height,
// rounded to the nearest, at least 1, at most kMaxPictureColumns.
int scaledWidth(std::uint64_t width, std::uint64_t height);

// Converts RGBA pixels (4 bytes a pixel, rows top first, `width` x `height`, both at least 1)
// into scaledWidth(width, height) columns: bit r of a column is LED row r, row 0 at the bottom
// (the picture's bottom row). Rows above 11 are never set.
std::vector<ColumnWord> pictureColumns(std::span<const std::uint8_t> rgba, int width, int height,
                                       bool invert);

struct PictureFrame {
  std::vector<ColumnWord> columns;  // LedPicture::width columns
  int ticks = 1;                    // board frames it is shown in an animation, at least 1
};

struct LedPicture {
  int width = 0;                                    // LED columns, 1..kMaxPictureColumns
  std::uint64_t sourceWidth = 0, sourceHeight = 0;  // pixels of the file's canvas
  std::vector<PictureFrame> frames;                 // at least one; more than one is an animation
  bool cut = false;  // frames or columns past the bounds above were left out
  bool animated() const { return frames.size() > 1; }
  int loopTicks() const;  // board frames of one pass through the frames
};

struct PictureResult {
  bool ok = false;
  LedPicture picture;  // when ok
  std::string error;   // when not ok: one English line, e.g. "truncated or broken PNG (...)"
};

// Pictures read during one compile, by name and inversion: a script that shows one logo many
// times reads and decodes it once, and a missing or broken one is looked for once. A compile
// takes each file as it was when first named; the compiler empties the cache before and after
// each compile, so a changed file is read afresh by the next one.
struct PictureCache {
  struct Entry {
    std::string name;
    bool invert = false;
    std::optional<LedPicture> picture;  // nothing: the file is missing or does not decode
  };
  std::vector<Entry> entries;
};

// Decodes the bytes of a PNG or GIF file (told apart by their signature) into LED columns.
// A broken or truncated file, or one too large to decode, gives an error and no picture.
PictureResult decodePicture(std::span<const std::uint8_t> bytes, bool invert);

}  // namespace nelvik::render
