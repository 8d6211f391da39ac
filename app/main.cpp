// nelvik: the desktop program. `nelvik [commands.txt]` opens the main window; a command file
// given on the command line is opened at start-up as "Avamine" would open it (the list is
// filled and compiled; the preview starts with "Näita videot").
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))) {
    std::fprintf(stderr, "usage: nelvik [commands.txt]\n");
    return argc > 2 ? 2 : 0;
  }
  std::optional<std::string> commandFile;
  if (argc == 2) commandFile = argv[1];
  auto app = std::make_unique<nelvik::app::App>();
  return nelvik::app::runProgram(*app, commandFile);
}
