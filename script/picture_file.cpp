/*
 * Loads the picture a picture line names. The name must pass as a bare file name, and then the
 * file is read whole up to kMaxPictureFileBytes and decoded. The outcome and an English message
 * are gathered in a PictureFile. loadPictureOnce puts a cache in front of this, keyed on name and
 * invert. It stores an entry whether or not the load works, so a failed name is not read again for
 * the same key.
 */
#include "script/picture_file.h"

#include <cstdint>
#include <span>

#include "platform/file.h"
#include "platform/input_file.h"

namespace nelvik::script {

PictureFile loadPicture(const std::string& name, bool invert) {
  PictureFile result;
  if (const char* why = platform::whyNotBareName(name)) {
    result.message = name + ": not a picture of the current folder (" + why + ")";
    return result;
  }
  // The name is code page 1257 text, like the rest of the line; the file system spells it its
  // own way.
  const platform::InputFile file =
      platform::readInputFile(platform::fileNameOfText(name), kMaxPictureFileBytes);
  // Returning before state is set leaves a missing file as PictureState::Missing, the same state a
  // refused name gets.
  if (file.failure == platform::InputFailure::Missing) {
    result.message = name + ": no such picture";
    return result;
  }
  // Any failure from here on, whether in reading or in decoding, reports Broken.
  result.state = PictureState::Broken;
  if (file.failure != platform::InputFailure::None) {
    result.message = platform::describeInputFailure(name, file, "picture");
    return result;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  render::PictureResult decoded =
      render::decodePicture(std::span<const std::uint8_t>(bytes, file.bytes.size()), invert);
  if (!decoded.ok) {
    result.message = name + ": " + decoded.error;
    return result;
  }
  result.state = PictureState::Loaded;
  result.picture = std::move(decoded.picture);
  return result;
}

const render::LedPicture* loadPictureOnce(render::PictureCache& cache, const std::string& name,
                                          bool invert) {
  // Both the name and invert must match, since the same file decoded with and without invert gives
  // different columns.
  for (const render::PictureCache::Entry& e : cache.entries)
    if (e.name == name && e.invert == invert) return e.picture ? &*e.picture : nullptr;
  PictureFile file = loadPicture(name, invert);
  // The entry is added even when the load fails, so the next lookup of this name and invert
  // returns nullptr without reading the file.
  render::PictureCache::Entry& entry = cache.entries.emplace_back();
  entry.name = name;
  entry.invert = invert;
  if (file.state == PictureState::Loaded) entry.picture = std::move(file.picture);
  return entry.picture ? &*entry.picture : nullptr;
}

}  // namespace nelvik::script
