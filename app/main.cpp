// nelvik: the desktop program. `nelvik [commands.txt]` opens the main window; a command file
// given on the command line is opened at start-up as "Avamine" would open it (the list is
// filled and compiled; the preview starts with "Näita videot"). `nelvik --version` prints the
// version the "Info" dialog shows.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/arguments.h"
#include "resources/templates.h"

int main(int argc, char** argv) {
  // The file name in UTF-8 on every system (Windows hands main() its ANSI code page).
  const std::vector<std::string> arguments = nelvik::platform::programArguments(argc, argv);
  if (argc == 2 && arguments[1] == "--version") {
    std::printf("nelvik %s\n", nelvik::resources::kVersion);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc > 2 || (argc == 2 && (arguments[1] == "--help" || arguments[1] == "-h"))) {
    std::fprintf(stderr, "usage: nelvik [commands.txt]\n       nelvik --version\n");
    return argc > 2 ? 2 : 0;
  }
  std::optional<std::string> commandFile;
  if (argc == 2) commandFile = arguments[1];
  auto app = std::make_unique<nelvik::app::App>();
  return nelvik::app::runProgram(*app, commandFile);
}
