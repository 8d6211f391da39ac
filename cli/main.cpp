// nelvik-cli: the nelvik engine without a window.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "cli/common.h"

int main(int argc, char** argv) {
  CLI::App app{
      "nelvik-cli: compose, check, play, export and upload video streams for the nelvik "
      "LED display board (96 x 12 LEDs)"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every command");
  nelvik::cli::addCheckCommand(app);
  nelvik::cli::addFontCommands(app);
  nelvik::cli::addFramesCommands(app);
  nelvik::cli::addDeviceCommands(app);
  nelvik::cli::addBoardCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const nelvik::cli::CliError& e) {
    std::fprintf(stderr, "nelvik-cli: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nelvik-cli: %s\n", e.what());
    return 1;
  }
  return 0;
}
