// Everything the renderers read and write: one instance per program run, passed explicitly.
#pragma once

#include "render/frame_store.h"
#include "render/led_font.h"
#include "render/picture.h"
#include "render/random.h"

namespace nelvik::render {

struct RenderState {
  FrameStore store;
  GlyphTable glyphs{};        // the loaded LED font
  LoadedFontFile glyphsFrom;  // where the glyphs came from, within one compile
  TextStrip strip;
  PictureCache pictures;  // within one compile
  Random rng;             // the program's one generator; device code draws from it too
};

}  // namespace nelvik::render
