/*
 * Runs the service's compiles one at a time under one mutex. Each compile uses a freshly allocated
 * RenderState with the folder's first listed font preloaded, and the state is handed to the
 * caller's function before it is freed. messageLine builds a message's single display line,
 * choosing static or running text by the text's width in the given font.
 */
#include "service/compile.h"

#include <memory>
#include <mutex>

#include "render/led_font.h"
#include "script/compiler.h"

namespace nelvik::service {

namespace {

// Held through allocation, compile and the caller's use, so no two frame stores exist at once.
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
  // A first font that fails to load is not reported, and the compile goes on.
  if (!fonts.empty()) render::loadFont(rs->glyphs, render::fontPath(fonts.front()));
  script::compileScript(*rs, lines);
  if (render::makesNoFrames(rs->store)) {
    why = "the script makes no frames: nothing to show";
    return false;
  }
  use(*rs);
  return true;
}

script::DisplayCommand messageLine(const std::string& text, const std::string& fontFile,
                                   int seconds) {
  // Stays 0 without a font or when the font does not load, so the line then stays static text.
  int columns = 0;  // as the static text draws it
  if (!fontFile.empty()) {
    auto glyphs = std::make_unique<render::GlyphTable>();
    if (render::loadFont(*glyphs, render::fontPath(fontFile)))
      for (char c : text) columns += render::glyphWidth(*glyphs, static_cast<std::uint8_t>(c));
  }
  script::DisplayCommand line;
  line.text = text.substr(0, 3999);  // what the panel's text field holds
  line.fontFile = fontFile;
  // For example, 100 columns is more than 96, so the line runs. seconds and effect then keep their
  // defaults.
  if (columns > render::kBoardColumns) {
    line.kind = script::CommandKind::RunningText;
  } else {
    line.kind = script::CommandKind::StaticText;
    line.seconds = seconds;
    line.effect = 0;
  }
  return line;
}

}  // namespace nelvik::service
