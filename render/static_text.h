#pragma once

#include <cstdint>
#include <string_view>

#include "render/render_state.h"

namespace nelvik::render {

// A static text with one of seven entry effects (0..6; other values: none), then held.
void renderStaticText(RenderState& rs, std::string_view text, std::uint32_t seconds,
                      std::int32_t effect, bool keepPrevious);

}  // namespace nelvik::render
