// Plays the compiled sequence in a terminal, 96 x 12 dots as the board shows them.
#pragma once

#include <string>

#include "render/frame_store.h"

namespace nelvik::cli {

enum class DotStyle {
  Dots,        // one character a LED: "●" lit, "·" unlit; 12 lines
  HalfBlocks,  // two LEDs above each other in one character cell; 6 lines
};

// The board part of a frame as terminal text, the top row (row 11) first, board columns
// 0..columns-1 (columns at most 96), every line ended by '\n'. With `colour`, lit LEDs are drawn
// bright and unlit ones dim with ANSI colours, reset at the end of every line; without it the
// text holds no escape sequences. Bits 12..31 and columns 96..255 are never shown.
std::string boardText(const render::Frame& frame, int columns, DotStyle style, bool colour);

struct PlayOptions {
  bool loop = false;
  DotStyle style = DotStyle::Dots;
};

// Plays sequence slots 0..frameCount-1 on standard output. On a terminal: 20 frames per second,
// redrawn in place with the cursor hidden and a status line below, once or (loop) until Ctrl-C;
// the terminal is left normal (cursor shown, colours reset, cursor below the picture) at the end,
// on Ctrl-C and on errors. A terminal that reads no escape sequences (a console without escape
// processing) gets the slots as plain text with a heading line each, one below the other, at 20
// frames per second. Elsewhere (a pipe or a file): every slot once as plain text with a heading
// line, without waiting.
void playSequence(const render::FrameStore& store, const PlayOptions& options);

}  // namespace nelvik::cli
