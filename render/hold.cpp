#include "render/hold.h"

namespace nelvik::render {

// TODO(renderers): placeholder so that the program links while the renderer is written.
void renderHold(RenderState&, std::string_view, std::uint32_t, bool) {}

}  // namespace nelvik::render
