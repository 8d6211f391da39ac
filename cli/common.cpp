#include "cli/common.h"

#include "script/codepage.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace nelvik::cli {

std::unique_ptr<Engine> startEngine() {
  auto engine = std::make_unique<Engine>();
  if (!render::allocate(engine->render.store))
    throw CliError("not enough memory for the frame store");
  const std::vector<std::string> fonts = render::listFonts(".");
  if (!fonts.empty()) render::loadFont(engine->render.glyphs, fonts.front());
  return engine;
}

std::vector<script::CommandLine> readScript(const std::string& path) {
  script::CommandFileRead read = script::readCommandFileChecked(path);
  if (!read.lines) throw CliError(read.message);
  return std::move(*read.lines);
}

void compileScriptFile(Engine& engine, const std::string& path) {
  const std::vector<script::CommandLine> lines = readScript(path);
  script::compileScript(engine.render, engine.stream, lines);
}

std::string toTerminal(const std::string& cp1257) {
  return script::cp1257ToUtf8(cp1257);
}
std::string fromArgument(const std::string& utf8) {
  return script::utf8ToCp1257(utf8);
}

}  // namespace nelvik::cli
