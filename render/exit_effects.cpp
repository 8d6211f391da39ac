#include "render/exit_effects.h"

namespace nelvik::render {

// TODO(renderers): placeholder so that the program links while the renderer is written.
void renderExitEffect(RenderState&, std::string_view, std::int32_t) {}

}  // namespace nelvik::render
