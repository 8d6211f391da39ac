#pragma once

#include <cstdint>
#include <string_view>

#include "render/render_state.h"

namespace nelvik::render {

// Scrolls the command's own text from right to left, one column per frame, dark to dark.
void renderRunningText(RenderState& rs, std::string_view text, bool faultyLeds);

}  // namespace nelvik::render
