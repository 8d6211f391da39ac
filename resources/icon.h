// The program's icon: a corner of the board, a letter "n" lit in amber LED dots among dark
// ones on a black face. One drawing at every size: the Windows icon file is made from it at
// build time (tools/icon.cpp), and the Linux desktop program sets it on its window.
#pragma once

#include <cstdint>
#include <vector>

namespace nelvik::resources {

// The icon as `size` x `size` pixels (8..256), top row first, 4 bytes a pixel: red, green,
// blue, alpha (0 transparent .. 255 opaque). The corners outside the rounded face are
// transparent; edges are smoothed.
std::vector<std::uint8_t> iconPixels(int size);

// The sizes of the Windows icon file: the small and large icons at 96 to 192 dpi, and the
// large one that Explorer shows.
inline constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

// A Windows icon file (.ico) holding iconPixels at each of kIconSizes: 32-bit images with
// their alpha, each with the 1-bit mask that older readers take for transparency.
std::vector<std::uint8_t> iconFile();

}  // namespace nelvik::resources
