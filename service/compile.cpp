#include "service/compile.h"

#include <memory>
#include <mutex>

#include "render/led_font.h"
#include "script/compiler.h"

namespace nelvik::service {

namespace {

std::mutex compiling;

}  // namespace

bool compileLikeTheProgram(const std::vector<script::CommandLine>& lines, std::string& why,
                           const std::function<void(render::RenderState&)>& use) {
  std::lock_guard lock(compiling);
  auto rs = std::make_unique<render::RenderState>();
  if (!render::allocate(rs->store)) {
    why = "not enough memory for the frame store";
    return false;
  }
  const std::vector<std::string> fonts = render::listFonts(".");
  if (!fonts.empty()) render::loadFont(rs->glyphs, render::fontPath(fonts.front()));
  script::compileScript(*rs, lines);
  if (render::makesNoFrames(rs->store)) {
    why = "the script makes no frames: nothing to show";
    return false;
  }
  use(*rs);
  return true;
}

}  // namespace nelvik::service
