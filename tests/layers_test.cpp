// scripts/check-layers.sh on a copy of the source tree: the tree as it is passes, and each kind
// of include against the layers, added to one file, fails naming that file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/temp_dir.h"

namespace nelvik::testing {
namespace {

namespace fs = std::filesystem;

struct ScriptRun {
  int status = -1;
  std::string output;
};

// Runs the script on the given root through bash, with stderr merged into stdout so the reasons it
// prints are captured, and returns pclose's wait status, which is nonzero whenever the script
// fails.
ScriptRun checkLayers(const fs::path& root) {
  const std::string command =
      "bash '" NELVIK_SOURCE_DIR "/scripts/check-layers.sh' '" + root.string() + "' 2>&1";
  // If popen fails, the run comes back with status -1 and empty output.
  ScriptRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // fread fills the buffer without a terminator, so exactly n bytes are appended until it returns
  // 0.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Layers, TheTreePassesAndEachWrongIncludeFailsAtItsLine) {
  TempDir tree("nelvik-layers");
  // Only these folders are copied, so the script checks only what they contain.
  for (const char* folder : {"app", "cli", "tools", "ui", "resources", "fontlib", "device",
                             "preview", "script", "render", "platform"})
    fs::copy(fs::path(NELVIK_SOURCE_DIR) / folder, tree.path / folder, fs::copy_options::recursive);
  const ScriptRun clean = checkLayers(tree.path);
  // The unchanged tree must pass first, or the failures below would prove nothing.
  ASSERT_EQ(clean.status, 0) << clean.output;

  struct Case {
    const char* file;
    const char* include;
    const char* why;  // a piece of the reason the check gives
  } cases[] = {
      {"render/frame_store.h", "#include \"device/upload.h\"", "sits below device/"},
      {"platform/serial.cpp", "#include \"render/frame_store.h\"", "sits below render/"},
      {"cli/main.cpp", "#include \"app/app.h\"", "programs side by side"},
      {"app/editor.cpp", "#include \"ui/core.h\"", "only ui/ui.h is used"},
      {"ui/core.cpp", "#include \"ui/fltk/widgets.h\"", "a toolkit's files are its own"},
      {"ui/headless/headless.cpp", "#include \"ui/fltk/fltk_testing.h\"", "a test hook"},
      {"script/compiler.cpp", "#include \"platform/posix/board_line.h\"", "chosen at link time"},
      {"device/upload.cpp", "#include <unistd.h>", "operating-system or toolkit header"},
      {"app/main_window.cpp", "#  include <FL/Fl.H>", "operating-system or toolkit header"},
  };
  // Each case appends its include as a new last line, runs the check, and restores the file before
  // asserting, so a failed expectation leaves the tree clean for the next case.
  for (const Case& c : cases) {
    const fs::path file = tree.path / c.file;
    const std::string original = readFile(file);
    writeFile(file, original + c.include + "\n");
    const ScriptRun run = checkLayers(tree.path);
    writeFile(file, original);
    EXPECT_NE(run.status, 0) << c.file << ": " << c.include;
    // For example, 120 lines in render/frame_store.h gives "render/frame_store.h:121".
    const std::string where = std::string(c.file) + ":" + std::to_string(lineCount(original) + 1);
    EXPECT_NE(run.output.find(where + ": " + c.include), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.why), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace nelvik::testing
