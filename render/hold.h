#pragma once

#include <cstdint>
#include <string_view>

#include "render/render_state.h"

namespace nelvik::render {

// Keeps the current text (or a dark board) still, 14 frames per second.
void renderHold(RenderState& rs, std::string_view text, std::uint32_t seconds, bool darkBoard);

}  // namespace nelvik::render
