#pragma once

#include <cstdint>

#include "render/picture.h"
#include "render/render_state.h"

namespace nelvik::render {

// A picture command. A picture no wider than the board (96 columns) is shown like a static text
// of that width: from board column 0, with entry effect 0..6, held for `seconds` (an animation
// plays in a loop for that long, at least once through), and it becomes the current picture
// that exit effects, presence effects and holds work on. A wider one runs through the board from
// right to left like a running text of that many columns (its frames keep playing while it
// runs); like a running text it leaves the board dark and the current text or picture as it was.
void renderPicture(RenderState& rs, const LedPicture& picture, std::uint32_t seconds,
                   std::int32_t effect);

}  // namespace nelvik::render
