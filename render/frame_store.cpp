#include "render/frame_store.h"

#include <algorithm>
#include <new>

namespace nelvik::render {

bool allocate(FrameStore& store) {
  try {
    store.sequence.assign(kStoreFrames, Frame{});
    store.workArea.assign(kStoreFrames, Frame{});
  } catch (const std::bad_alloc&) {
    store.sequence.clear();
    store.workArea.clear();
    return false;
  }
  reset(store);
  return true;
}

void reset(FrameStore& store) {
  std::fill_n(store.sequence.begin(), kSequenceFrames, Frame{});
  std::fill_n(store.workArea.begin(), kSequenceFrames, Frame{});
  store.pendingCount = 1;
  store.pendingSet = false;
  store.frameCount = 1;
  store.currentText.clear();
  store.currentPicture.reset();
}

void append(FrameStore& store) {
  if (!store.pendingSet) return;  // the command drew nothing: it adds nothing
  store.pendingSet = false;
  const std::int64_t start = store.frameCount;
  if (start >= kSequenceFrames) return;
  const std::int64_t pending = store.pendingCount;
  // The frames past P would only fill slots that the next append overwrites and that neither
  // the preview nor the encoder reads, so they are not copied.
  const std::int64_t last = std::min<std::int64_t>(pending, kSequenceFrames - 1 - start);
  for (std::int64_t k = 0; k <= last; ++k) store.sequence[start + k] = store.workArea[k];
  store.frameCount =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(start + pending, 0, kSequenceFrames));
}

}  // namespace nelvik::render
