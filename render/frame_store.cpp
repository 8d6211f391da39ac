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
  // Frames past the marks are dark already: clearing them again would make every compile cost
  // two tables of 6000 frames, whatever its script draws.
  const auto clear = [](std::vector<Frame>& table, std::uint32_t used) {
    std::fill_n(table.begin(), std::min<std::size_t>({used, kSequenceFrames, table.size()}),
                Frame{});
  };
  clear(store.sequence, std::max(store.sequenceUsed, store.frameCount + 1));
  clear(store.workArea, store.workUsed);
  store.sequenceUsed = 0;
  store.workUsed = 0;
  store.pendingCount = 1;
  store.pendingSet = false;
  store.frameCount = 1;
  store.currentText.clear();
  store.currentPicture.reset();
}

void append(FrameStore& store) {
  if (!store.pendingSet) return;  // the command drew nothing: it adds nothing
  store.pendingSet = false;
  const std::int64_t pending = store.pendingCount;
  // The renderer drew work-area frames 0..P (frame 0 even when P is negative).
  store.workUsed = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
      std::max<std::int64_t>(store.workUsed, pending + 1), 1, kStoreFrames));
  const std::int64_t start = store.frameCount;
  if (start >= kSequenceFrames) return;
  // The frames past P would only fill slots that the next append overwrites and that neither
  // the preview nor the encoder reads, so they are not copied.
  const std::int64_t last = std::min<std::int64_t>(pending, kSequenceFrames - 1 - start);
  for (std::int64_t k = 0; k <= last; ++k) store.sequence[start + k] = store.workArea[k];
  store.sequenceUsed = static_cast<std::uint32_t>(
      std::max<std::int64_t>(store.sequenceUsed, start + std::max<std::int64_t>(last, -1) + 1));
  store.frameCount =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(start + pending, 0, kSequenceFrames));
}

}  // namespace nelvik::render
