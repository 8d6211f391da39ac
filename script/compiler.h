// The script compiler: turns the command list into the frame sequence of the frame store.
#pragma once

#include <span>

#include "render/render_state.h"
#include "script/command_line.h"

namespace nelvik::script {

// Resets the frame store, then compiles every line in list order. An empty list leaves
// frameCount 1 and sets pendingCount and previewPosition to 0.
void compileScript(render::RenderState& rs, std::span<const CommandLine> list);

// Parses one line, loads the font it names from the current folder (a font that does not open
// keeps the glyphs loaded before), renders it and appends its frames. A picture line loads its
// picture instead of a font (a missing or broken picture adds nothing). A line of no kind does
// nothing.
void compileLine(render::RenderState& rs, const CommandLine& line);

}  // namespace nelvik::script
