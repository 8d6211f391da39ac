#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "render/render_state.h"

namespace nelvik::render {

// A static text with one of seven entry effects (0..6; other values: none), then held.
void renderStaticText(RenderState& rs, std::string_view text, std::uint32_t seconds,
                      std::int32_t effect, bool keepPrevious);

// Columns of a static text beyond the board's: the text stands from the board's first column,
// and what lies past its last is never shown. 0 when the text fits.
int columnsBeyondBoard(const GlyphTable& glyphs, std::string_view text);

// What the hold of an animated picture plays: images[i] for ticks[i] frames each, in a loop.
struct HoldAnimation {
  std::span<const Frame> images;
  std::span<const int> ticks;  // each at least 1
};

// The static text's work once its image stands in strip columns 256..511 (the caller built the
// strip and set currentText or currentPicture): the entry effect, then the hold. Without an
// animation the hold shows the image for 20 frames a second of `seconds`; with one it plays the
// animation for that long, and at least once through, cut at the end of the work area.
void renderStaticStrip(RenderState& rs, std::uint32_t seconds, std::int32_t effect,
                       bool keepPrevious, const HoldAnimation* animation = nullptr);

// The image that exit effects, presence effects and holds work on: the current picture, or
// else the current text drawn anew in the loaded font (which rebuilds the strip).
Frame currentImage(RenderState& rs);

}  // namespace nelvik::render
