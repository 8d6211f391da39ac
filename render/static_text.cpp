#include "render/static_text.h"

namespace nelvik::render {

// TODO(renderers): placeholder so that the program links while the renderer is written.
void renderStaticText(RenderState&, std::string_view, std::uint32_t, std::int32_t, bool) {}

}  // namespace nelvik::render
