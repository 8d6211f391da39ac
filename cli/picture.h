// Pictures of the LED preview for nelvik-cli export: scaling, contact sheets, animated GIF and
// PNG files. Every picture is drawn on a preview::Surface exactly like the desktop preview.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "preview/led_surface.h"

namespace nelvik::cli {

// How long a GIF shows one frame of the sequence: the preview's 20 frames a second.
inline constexpr int kCentisecondsPerFrame = 5;

// The GIF palette: every colour the preview draws with the lit and unlit pens, on black. The
// fourth entry fills the table to a power of two and is never used.
inline constexpr std::array<preview::Rgb, 4> kGifPalette = {preview::kBackground, preview::kUnlit,
                                                            preview::kLit, preview::kBackground};

// Index of the palette entry nearest to a colour (exact for the three preview colours).
std::uint8_t paletteIndex(preview::Rgb colour);

// Every pixel becomes a factor x factor block. factor >= 1.
preview::Surface scaleSurface(const preview::Surface& surface, int factor);

// Slots shown on a contact sheet of a sequence that plays `frameCount` slots: every slot when
// there are at most `maxTiles`, else every k-th slot from 0 with k = ceil(frameCount / maxTiles).
std::vector<int> contactSheetSlots(int frameCount, int maxTiles = 64);

// Tiles of equal size laid out left to right, top to bottom, `columns` to a row; empty places
// of the last row stay black. Each tile gets its slot number written small into its top-left
// margin (in the unlit colour), so that a reader can tell the frames apart.
preview::Surface contactSheet(std::span<const preview::Surface> tiles, std::span<const int> slots,
                              int columns);

// Writes `text` (digits only; other characters leave a gap) with a 3 x 5 pixel font at (x, y).
void drawDigits(preview::Surface& surface, int x, int y, const std::string& text,
                preview::Rgb colour);

// An animated GIF written frame by frame: a 4-colour global palette, loops forever. The file is
// written beside its final name and renamed into place by finish(), so a failed export never
// destroys an existing file. Errors throw CliError naming the file.
class GifWriter {
 public:
  GifWriter(const std::string& path, int width, int height);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Appends one full frame shown for `delayCentiseconds`. The surface must have the size given
  // to the constructor.
  void addFrame(const preview::Surface& surface, int delayCentiseconds);

  // Closes the file and moves it to its name.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes an 8-bit RGB PNG, through a file beside `path` that is renamed into place. Throws
// CliError naming the file on failure. With `stop`, a stop requested while the rows are written
// drops the picture (and its temporary file): false, nothing written.
bool writePng(const std::string& path, const preview::Surface& surface,
              const platform::InterruptGuard* stop = nullptr);

}  // namespace nelvik::cli
