// Still pictures of the LED preview, for nelvik-cli export and the desktop program: enlarging,
// contact sheets and PNG files (the animated GIF is preview/gif_file.h). Every picture is drawn
// on a Surface exactly like the desktop preview.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "preview/led_surface.h"
#include "render/frame_store.h"

namespace nelvik::preview {

// Every pixel becomes a factor x factor block. factor >= 1.
Surface enlargeSurface(const Surface& surface, int factor);

// Slots shown on a contact sheet of a sequence that plays `frameCount` slots: every slot when
// there are at most `maxTiles`, else every k-th slot from 0 with k = ceil(frameCount / maxTiles).
std::vector<int> contactSheetSlots(int frameCount, int maxTiles = 64);

// Tiles of equal size laid out left to right, top to bottom, `columns` to a row; empty places
// of the last row stay black. Each tile gets its slot number written small into its top-left
// margin (in the unlit colour), so that a reader can tell the frames apart.
Surface contactSheet(std::span<const Surface> tiles, std::span<const int> slots, int columns);

// Writes `text` (digits only; other characters leave a gap) with a 3 x 5 pixel font at (x, y).
void drawDigits(Surface& surface, int x, int y, const std::string& text, Rgb colour);

// The largest picture a PNG of the program may be (600 MB as RGB).
inline constexpr long long kMaxPicturePixels = 200'000'000;

// Writes an 8-bit RGB PNG, through a file beside `path` that is renamed into place, so a failed
// or stopped write leaves no partial file and keeps an old file of that name. With `stop`, a
// stop asked for while the rows are written drops the picture: `stopped`, nothing written.
struct PngWritten {
  platform::Result result;  // detail: "<path>: cannot write: <why>"
  bool stopped = false;
};
PngWritten writePng(const std::string& path, const Surface& surface,
                    const std::function<bool()>& stop = {});

// The contact sheet of the first `frames` slots of `store` (contactSheetSlots, four to a row),
// enlarged `scale` times, as a PNG. `slots` (when given) gets the slots shown.
PngWritten writeContactSheet(const std::string& path, const render::FrameStore& store, int frames,
                             int scale, const std::function<bool()>& stop = {},
                             std::vector<int>* slots = nullptr);

}  // namespace nelvik::preview
