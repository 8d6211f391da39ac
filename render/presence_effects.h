#pragma once

#include <cstdint>
#include <string_view>

#include "render/render_state.h"

namespace nelvik::render {

// Sparkle (0) or blink (1) on the current text, 14 frames per second.
void renderPresenceEffect(RenderState& rs, std::string_view text, std::int32_t effect,
                          std::int32_t seconds);

}  // namespace nelvik::render
