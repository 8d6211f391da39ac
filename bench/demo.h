// The demo (demo/demo.txt) compiled with the program's fonts, as the upload benchmarks send it.
// For a benchmark built with NELVIK_SOURCE_DIR and NELVIK_FONT_DIR.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace nelvik::bench {

// The frame store (and the rest of the state) after compiling the demo. Throws when the demo or
// the memory for the frame store is missing.
inline std::unique_ptr<render::RenderState> compiledDemo() {
  auto rs = std::make_unique<render::RenderState>();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(NELVIK_FONT_DIR);  // the demo names its fonts by bare name
  if (!render::allocate(rs->store)) throw std::runtime_error("no memory for the frame store");
  const auto lines = script::readCommandFile(NELVIK_SOURCE_DIR "/demo/demo.txt");
  if (!lines) throw std::runtime_error("cannot read demo/demo.txt");
  render::loadFont(rs->glyphs, render::fontPath(render::listFonts(".").front()));
  script::compileScript(*rs, *lines);
  std::filesystem::current_path(previous);
  return rs;
}

}  // namespace nelvik::bench
