#pragma once

#include <cstdint>
#include <string_view>

#include "render/render_state.h"

namespace nelvik::render {

// Takes the current text off the board with exit effect 1..6; 0 and other values take one frame
// back.
void renderExitEffect(RenderState& rs, std::string_view text, std::int32_t effect);

}  // namespace nelvik::render
