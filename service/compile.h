// A script compiled the way the desktop program compiles it: the first font of the folder loaded
// first, then every line. The one compile of the service, for the uploads and the pictures alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render/render_state.h"
#include "script/command_line.h"

namespace nelvik::service {

// Compiles `lines` and hands the result to `use`. One compile at a time in the whole service,
// `use` included: each holds the frame store's tables, the largest memory the service takes.
// False, with the reason in `why`, when no memory is left or the script makes no frames
// (render::makesNoFrames); `use` is not called then.
bool compileLikeTheProgram(const std::vector<script::CommandLine>& lines, std::string& why,
                           const std::function<void(render::RenderState&)>& use);

// The one line a message makes (`text` in code page 1257, `fontFile` a font of the folder or
// empty): a static text with the panel's defaults (no entry effect) for `seconds`, or, when the
// text is wider than the board's 96 columns in that font, a running text, which shows all of it.
script::DisplayCommand messageLine(const std::string& text, const std::string& fontFile,
                                   int seconds);

}  // namespace nelvik::service
