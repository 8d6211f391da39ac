/*
 * Shared helpers of nelvik-cli. startEngine builds an Engine by allocating its frame store and
 * loading the first font that render::listFonts returns. compileFirst compiles the lines into such
 * a fresh engine, and readScript turns a failed read into a CliError. Every print shares
 * file-scope state: the first failed write to standard output is recorded, later prints are
 * dropped, and outputWritten reports the failure at the end. memoryReport turns a memory budget
 * into one line of frames and seconds.
 */
#include "cli/common.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace nelvik::cli {

std::unique_ptr<Engine> startEngine() {
  auto engine = std::make_unique<Engine>();
  // A failed allocation ends the run here, before any font is looked at.
  if (!render::allocate(engine->render.store))
    throw CliError("not enough memory for the frame store");
  std::vector<std::string> leftOut;
  const std::vector<std::string> fonts = render::listFonts(".", &leftOut);
  // Each font name left out is told on standard error; if its name cannot be turned into text, or
  // whyNotBareName gives no reason, the code page wording is used instead.
  for (const std::string& name : leftOut) {
    const std::optional<std::string> text = platform::textOfFileName(platform::filePath(name));
    const char* why = text ? platform::whyNotBareName(*text) : nullptr;
    tell("note: the font file \"" + name + "\" is left out of the font list: its name " +
         (why ? why : "holds a character that code page 1257 cannot write"));
  }
  // With no font in the folder the engine keeps its glyphs as constructed, and no error is raised.
  if (!fonts.empty()) render::loadFont(engine->render.glyphs, render::fontPath(fonts.front()));
  return engine;
}

std::vector<script::CommandLine> readScript(const std::string& path) {
  script::CommandFileRead read = script::readCommandFileChecked(path);
  if (!read.lines) throw CliError(read.message);
  // read.lines was checked just above, so the dereference always holds lines here.
  return std::move(*read.lines);
}

std::unique_ptr<Engine> compileFirst(const std::vector<script::CommandLine>& lines) {
  std::unique_ptr<Engine> engine = startEngine();
  engine->stream.bytes[0] = 0;  // as the desktop program's compile does
  script::compileScript(engine->render, lines);
  return engine;
}

std::unique_ptr<Engine> compileFirst(const std::string& path) {
  return compileFirst(readScript(path));
}

namespace {

// Seconds at 20 frames a second with one decimal, e.g. "66.9".
std::string seconds(std::uint32_t frames) {
  // One frame is 0.05 s, so half the frame count is tenths of a second, rounded half up. For
  // example, 1337 frames give (1337+1)/2 = 669 tenths, which is "66.9".
  const std::uint32_t tenths = (frames + 1) / 2;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

void refuseProgramFile(const std::string& path, device::ProgramFile mayBe) {
  const device::ProgramFile file = device::programFileOf(path);
  // The default mayBe of None refuses every program file; a non-None value lets exactly that one
  // kind through.
  if (file == device::ProgramFile::None || file == mayBe) return;
  const char* what = "";
  switch (file) {
    case device::ProgramFile::Settings:
      what = "the settings file";
      break;
    case device::ProgramFile::BoardList:
      what = "the list of boards";
      break;
    case device::ProgramFile::Font:
      what = "an LED font";
      break;
    case device::ProgramFile::ServiceState:
      what = "the service's state file";
      break;
    case device::ProgramFile::ServiceToken:
      what = "the service's token file";
      break;
    case device::ProgramFile::Schedule:
      what = "the service's schedule";
      break;
    case device::ProgramFile::None:
      break;
  }
  throw CliError(path + ": is " + what + " of the program, not written over");
}

std::string memoryReport(const device::MemoryBudget& budget) {
  // An empty budget returns early, so no zero-frame timings are printed.
  if (budget.frames == 0) return "board memory: no frames to encode";
  const std::string rate = " at " + std::to_string(device::kFramesPerSecond) + " frames a second";
  if (!budget.cut())
    return "board memory: all " + std::to_string(budget.frames) + " frames fit (" +
           seconds(budget.frames) + " s" + rate + ")";
  return "board memory: " + std::to_string(budget.framesKept) + " of " +
         std::to_string(budget.frames) + " frames fit (" + seconds(budget.framesKept) + " s of " +
         seconds(budget.frames) + " s" + rate + "); " + std::to_string(budget.framesCut()) +
         " frames (" + seconds(budget.framesCut()) + " s) are cut";
}

std::string toTerminal(const std::string& cp1257) {
  return platform::cp1257ToUtf8(cp1257);
}
std::string fromArgument(const std::string& utf8) {
  return platform::utf8ToCp1257(utf8);
}

namespace {

bool gOutputFailed = false;
std::string gOutputReason;

}  // namespace

void print(std::string_view text) {
  if (gOutputFailed) return;  // the rest would go the same way; said once, at the end
  // errno is cleared first, so a failed write that sets no errno gives an empty reason rather than
  // a stale one.
  errno = 0;
  if (!platform::writeAll(platform::StandardStream::Output, text)) {
    gOutputFailed = true;
    // The reason starts with ": " so that it can be appended directly to the final "could not be
    // written" message.
    gOutputReason = errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
  }
}

void say(const std::string& line) {
  print(line + "\n");
}

void printError(std::string_view text) {
  // The result is ignored, so failures on standard error never reach outputWritten.
  platform::writeAll(platform::StandardStream::Error, text);
}

void tell(const std::string& message) {
  printError("nelvik-cli: " + platform::escapeControls(message) + "\n");
}

bool outputWritten(std::string& reason) {
  reason = gOutputReason;
  return !gOutputFailed;
}

std::string lowerExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last '/' belongs to a folder name. For example, "dir.v2/file" has its dot at
  // 3 and slash at 6, so it gives "", while "a/B.GIF" gives ".gif".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void addScriptArgument(CLI::App* cmd, std::string& script) {
  // required() makes CLI11 reject the command line when SCRIPT is missing, before run is called.
  cmd->add_option("SCRIPT", script, "Command file (*.txt)")->required();
}

}  // namespace nelvik::cli
