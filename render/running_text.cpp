#include "render/running_text.h"

namespace nelvik::render {

// TODO(renderers): placeholder so that the program links while the renderer is written.
void renderRunningText(RenderState&, std::string_view, bool) {}

}  // namespace nelvik::render
