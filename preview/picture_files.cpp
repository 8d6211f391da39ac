/*
 * Still pictures of the preview are built here and written to disk. Surfaces are enlarged by whole
 * factors. A contact sheet picks the slots to show, draws each one as a tile, lays the tiles out
 * and numbers them. PNGs are written through libpng into a platform::FileReplacement that is
 * committed only after the whole stream succeeded. libpng errors leave writePngStream by longjmp,
 * carrying their text in a PngError, and writePng turns that into a Result. writeContactSheet
 * chains slot choice, a size check, tile drawing, layout, enlargement and writePng in that order.
 */
#include "preview/picture_files.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace nelvik::preview {

namespace {

// 3 x 5 pixel digits, one row of three bits per entry, the leftmost pixel in bit 2.
constexpr std::uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

}  // namespace

// Each source row is widened once into the first of its factor output rows, each pixel repeated
// factor times, and that row is then copied into the other factor - 1. At factor 2, a 695 x 106
// preview becomes 1390 x 212. A factor of 1 or less returns the surface as it is.
Surface enlargeSurface(const Surface& surface, int factor) {
  if (factor <= 1) return surface;
  Surface out(surface.width * factor, surface.height * factor);
  const std::size_t outRow = static_cast<std::size_t>(out.width) * 3;
  for (int y = 0; y < surface.height; ++y) {
    std::uint8_t* first = &out.rgb[static_cast<std::size_t>(y) * factor * outRow];
    const std::uint8_t* in = &surface.rgb[static_cast<std::size_t>(y) * surface.width * 3];
    std::uint8_t* o = first;
    for (int x = 0; x < surface.width; ++x, in += 3)
      for (int k = 0; k < factor; ++k, o += 3) std::memcpy(o, in, 3);
    for (int k = 1; k < factor; ++k) std::memcpy(first + k * outRow, first, outRow);
  }
  return out;
}

std::vector<int> contactSheetSlots(int frameCount, int maxTiles) {
  std::vector<int> slots;
  if (frameCount <= 0 || maxTiles <= 0) return slots;
  // The step is ceil(frameCount / maxTiles): 100 frames and 64 tiles give step 2 and the 50 slots
  // 0, 2, ..., 98. Any count up to maxTiles gives step 1.
  const int step = (frameCount + maxTiles - 1) / maxTiles;
  for (int s = 0; s < frameCount; s += step) slots.push_back(s);
  return slots;
}

// Row bit 2 is the leftmost pixel, so 4 >> c tests columns 0, 1 and 2. Every character, digit or
// not, advances x by 4: three pixels and a one-pixel gap.
void drawDigits(Surface& surface, int x, int y, const std::string& text, Rgb colour) {
  for (char ch : text) {
    if (ch >= '0' && ch <= '9')
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
          if (kDigitRows[ch - '0'][r] & (4 >> c)) surface.setPixel(x + c, y + r, colour);
    x += 4;
  }
}

// All tiles are taken to have the first tile's size. For 50 tiles in 4 columns there are 13 rows,
// and the last row holds 2 tiles. Tiles past the end of `slots` get no number.
Surface contactSheet(std::span<const Surface> tiles, std::span<const int> slots, int columns) {
  if (tiles.empty() || columns <= 0) return {};
  const int tileWidth = tiles.front().width, tileHeight = tiles.front().height;
  const int count = static_cast<int>(tiles.size());
  const int cols = std::min(columns, count);
  const int rows = (count + cols - 1) / cols;
  Surface sheet(tileWidth * cols, tileHeight * rows);
  const std::size_t tileRow = static_cast<std::size_t>(tileWidth) * 3;
  for (int i = 0; i < count; ++i) {
    const int x0 = (i % cols) * tileWidth, y0 = (i / cols) * tileHeight;
    for (int y = 0; y < tileHeight; ++y)
      std::memcpy(&sheet.rgb[(static_cast<std::size_t>(y0 + y) * sheet.width + x0) * 3],
                  &tiles[i].rgb[y * tileRow], tileRow);
    // The dots begin 13 pixels from the tile's top and left edges; the number fits above them.
    if (i < static_cast<int>(slots.size()))
      drawDigits(sheet, x0 + 2, y0 + 2, std::to_string(slots[i]), kUnlit);
  }
  return sheet;
}

namespace {

// libpng reports errors through a function that must not return; it leaves the message here and
// jumps back to the setjmp in writePngStream.
struct PngError {
  char message[256] = {};
  bool stopped = false;
};

// A failed write becomes png_error, which jumps out of writePngStream; the file's own status then
// keeps the system's message, which writePng reports first.
void pngOutput(png_structp png, png_bytep bytes, png_size_t size) {
  auto* file = static_cast<platform::FileReplacement*>(png_get_io_ptr(png));
  if (!file->write(bytes, size)) png_error(png, "the file cannot be written");
}

void pngFlush(png_structp) {}

// This handler never returns. The message is cut to 255 characters so it fits the buffer, then
// control jumps back to the setjmp in writePngStream.
void pngErrorHandler(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop the write.
void pngWarningHandler(png_structp, png_const_charp) {}

// Only plain data lives in this frame, since libpng leaves it with longjmp on error.
bool writePngStream(platform::FileReplacement& file, const Surface& surface, PngError& error,
                    const std::function<bool()>* stop) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngErrorHandler, pngWarningHandler);
  if (!png) {
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  // This setjmp returns nonzero only when an error handler jumped back, and that branch frees both
  // structs before reporting failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &file, pngOutput, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width),
               static_cast<png_uint_32>(surface.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < surface.height; ++y) {
    // The stop is asked before each row. png_error takes the same path as a failure, and `stopped`
    // is what lets the caller tell the two apart.
    if (stop && *stop && (*stop)()) {
      error.stopped = true;
      png_error(png, "stopped");
    }
    png_write_row(png, &surface.rgb[static_cast<std::size_t>(y) * surface.width * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PngWritten writePng(const std::string& path, const Surface& surface,
                    const std::function<bool()>& stop) {
  PngWritten out;
  // An empty picture is refused before any file is made.
  if (surface.width <= 0 || surface.height <= 0) {
    out.result = {platform::ResultKind::WriteFailed, path + ": cannot write an empty picture"};
    return out;
  }
  platform::FileReplacement file(path);
  PngError error;
  if (!writePngStream(file, surface, error, &stop)) {
    // The replacement drops the temporary file. A failed write says what the system said;
    // anything else what libpng said.
    out.stopped = error.stopped;
    const platform::Result written = file.status();
    out.result = written.ok() ? platform::Result{platform::ResultKind::WriteFailed,
                                                 path + ": cannot write: " + error.message}
                              : written;
    return out;
  }
  // Committing only after a complete stream keeps a failed or stopped write from replacing an old
  // file.
  out.result = file.commit();
  return out;
}

PngWritten writeContactSheet(const std::string& path, const render::FrameStore& store, int frames,
                             int scale, const std::function<bool()>& stop,
                             std::vector<int>* slotsShown) {
  constexpr int kTiles = 64, kColumns = 4;
  const std::vector<int> slots = contactSheetSlots(frames, kTiles);
  PngWritten out;
  if (slots.empty()) {
    out.result = {platform::ResultKind::WriteFailed, path + ": cannot write: no frames"};
    return out;
  }
  const int columns = std::min<int>(kColumns, static_cast<int>(slots.size()));
  // Sizes are computed in long long so a large scale cannot overflow int. For 64 slots, 4 columns
  // and scale 4 the sheet is 11120 x 6784, about 75 million pixels, and passes. At scale 8 it is
  // 22240 x 13568, about 302 million, and is refused.
  const long long width = 1LL * kPreviewWidth * columns * scale;
  const long long height = 1LL * kPreviewHeight *
                           ((static_cast<long long>(slots.size()) + columns - 1) / columns) * scale;
  if (width * height > kMaxPicturePixels) {
    out.result = {platform::ResultKind::WriteFailed,
                  path + ": a contact sheet of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels is too large; use a smaller scale"};
    return out;
  }
  std::vector<Surface> tiles;
  tiles.reserve(slots.size());
  for (int slot : slots) {
    Surface tile(kPreviewWidth, kPreviewHeight);
    drawPreviewFrame(tile, store.sequence[slot]);
    tiles.push_back(std::move(tile));
  }
  // `slotsShown` is filled before the PNG is written, so it is set even when the write then fails
  // or is stopped.
  if (slotsShown) *slotsShown = slots;
  return writePng(path, enlargeSurface(contactSheet(tiles, slots, kColumns), scale), stop);
}

}  // namespace nelvik::preview
