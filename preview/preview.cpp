#include "preview/preview.h"

namespace nelvik::preview {

bool previewStep(Preview& preview, render::FrameStore& store) {
  // A store whose allocation failed has no slots to draw: treat it like an empty sequence.
  if (render::makesNoFrames(store) || !preview.previewOn ||
      store.previewPosition >= store.sequence.size()) {
    store.previewPosition = 0;
    return false;
  }
  drawPreviewFrame(preview.surface, store.sequence[store.previewPosition]);
  // The slot is drawn before it is compared with frameCount: a sequence of F slots plays
  // 0, 1, ..., F - 1 and starts again at 0, the dark frame every sequence begins with.
  store.previewPosition += 1;
  if (store.previewPosition > render::kSequenceFrames - 1 ||
      store.previewPosition >= store.frameCount)
    store.previewPosition = 0;
  return true;
}

void stopPreview(Preview& preview) {
  preview.previewOn = false;
  clearPreview(preview.surface);
}

}  // namespace nelvik::preview
