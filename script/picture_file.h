// Picture files of picture commands: found by bare file name in the current folder, like fonts,
// read whole and decoded into LED columns.
#pragma once

#include <cstddef>
#include <string>

#include "render/picture.h"

namespace nelvik::script {

// A picture file holds at most this many bytes; a larger one is refused unread.
inline constexpr std::size_t kMaxPictureFileBytes = 16u * 1024 * 1024;

enum class PictureState {
  Loaded,   // `picture` holds it
  Missing,  // no such file, or a name that is not a bare file name (refused alike, so that a
            // script from someone else cannot read the user's other files)
  Broken,   // not a regular file, too large, unreadable, or not a PNG or GIF that decodes
};

struct PictureFile {
  PictureState state = PictureState::Missing;
  render::LedPicture picture;  // when Loaded
  std::string message;         // when not Loaded: one English line naming the file
};

// Reads and decodes the picture named `name` (the text field of a picture line).
PictureFile loadPicture(const std::string& name, bool invert);

// The same for the compiler: a picture already in `cache` from the same unchanged file is taken
// from there, and a picture that loads is added to it. nullptr when it does not load.
const render::LedPicture* loadPictureOnce(render::PictureCache& cache, const std::string& name,
                                          bool invert);

}  // namespace nelvik::script
