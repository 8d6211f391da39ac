// Playing the compiled sequence as LED dots: the preview timer's step and the preview flag.
// The dots are drawn onto a Surface that this module owns; the window backend only shows it.
#pragma once

#include "preview/led_surface.h"
#include "render/frame_store.h"

namespace nelvik::preview {

// The preview timer: a timer of the main thread, running for the whole program run.
inline constexpr int kPreviewTimerId = 5;
inline constexpr int kPreviewPeriodMs = 50;  // 20 frames a second

struct Preview {
  Surface surface{kPreviewWidth, kPreviewHeight};  // black until the first clearPreview
  bool previewOn = false;  // while set, each timer tick draws the next slot of the sequence
};

// One tick of the preview timer. With no frames compiled (render::makesNoFrames) or the
// flag cleared, it sets previewPosition to 0, draws nothing and returns false. Otherwise it draws
// slot previewPosition, moves on to the next slot (back to 0 after frameCount - 1 and after
// slot 5999) and returns true, so the caller knows the surface has to be shown again.
bool previewStep(Preview& preview, render::FrameStore& store);

// "Ei näita videot": stops the playing and shows every dot unlit. The sequence is kept.
void stopPreview(Preview& preview);

// Runs `compile` with the flag cleared and puts the flag back as it was, the way opening a
// command file and opening the upload dialog compile: the preview stays on or off.
template <typename Compile>
void compileKeepingPreview(Preview& preview, Compile&& compile) {
  const bool wasOn = preview.previewOn;
  preview.previewOn = false;
  compile();
  preview.previewOn = wasOn;
}

// "Näita videot": runs `compile` with the flag cleared, then sets the flag, so the preview plays
// whatever it was before.
template <typename Compile>
void compileAndPlay(Preview& preview, Compile&& compile) {
  preview.previewOn = false;
  compile();
  preview.previewOn = true;
}

}  // namespace nelvik::preview
