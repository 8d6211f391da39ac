// Hold: the board stays still for a number of seconds, showing the current text (drawn anew in
// this line's font) or picture, or with darkBoard nothing. 14 frames per second of the command's
// seconds.
#include "render/hold.h"

#include <algorithm>
#include <cstdint>

#include "render/static_text.h"

namespace nelvik::render {

namespace {

constexpr std::uint64_t kFramesPerSecond = 14;

}  // namespace

void renderHold(RenderState& rs, std::string_view /*text*/, std::uint32_t seconds, bool darkBoard) {
  FrameStore& store = rs.store;
  const Frame text = currentImage(rs);
  if (darkBoard) {
    store.shownImage.fill(0);
  } else {
    store.shownImage = text;
  }

  // A hold of 0 seconds draws nothing and adds nothing to the sequence. A hold longer than the
  // work area is cut to its 6100 frames (the sequence keeps at most 6000 anyway); the product is
  // taken in 64 bits so that it cannot wrap round to a short hold.
  const std::uint64_t frames =
      std::min<std::uint64_t>(std::uint64_t{seconds} * kFramesPerSecond, kStoreFrames);
  if (frames == 0) return;
  for (std::uint64_t k = 0; k < frames; ++k) store.workArea[k] = store.shownImage;
  store.pendingCount = static_cast<std::int32_t>(frames) - 1;
  store.pendingSet = true;
}

}  // namespace nelvik::render
