// nelvik-cli: the nelvik engine without a window.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/common.h"
#include "platform/arguments.h"
#include "platform/codepage.h"
#include "platform/pty.h"
#include "resources/templates.h"

namespace {

// Everything a command wrote to standard output must have arrived: a full disk or /dev/full
// shows only when a write fails, and then the command has failed. The tool prints through
// cli::print; the C++ streams are checked too, for anything a library wrote there.
bool outputWritten(std::string& reason) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (!nelvik::cli::outputWritten(reason)) return false;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return true;
  reason = !flushed && error != 0 ? std::string(": ") + std::strerror(error) : std::string();
  return false;
}

// Messages may quote bytes of input files; none of their control bytes reaches the terminal.
void printError(const char* message) {
  nelvik::cli::printError(std::string("nelvik-cli: ") + nelvik::platform::escapeControls(message) +
                          "\n");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "nelvik-cli: compose, check, play, export and upload video streams for the nelvik "
      "LED display board (96 x 12 LEDs)"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every command");
  // The version the desktop program's "Info" dialog shows.
  app.set_version_flag("--version", std::string("nelvik-cli ") + nelvik::resources::kVersion,
                       "Show the version and exit");
  nelvik::cli::addCheckCommand(app);
  nelvik::cli::addFontCommands(app);
  nelvik::cli::addFramesCommands(app);
  nelvik::cli::addDeviceCommands(app);
  // The simulated board lives on a pseudo-terminal: offered only where the system has them.
  if (nelvik::platform::havePseudoTerminals()) nelvik::cli::addBoardCommand(app);
  nelvik::cli::addPictureCommands(app);
  nelvik::cli::addServeCommand(app);
  // File names and texts in UTF-8 on every system (Windows hands main() its ANSI code page).
  std::vector<std::string> arguments = nelvik::platform::programArguments(argc, argv);
  std::vector<char*> words;
  for (std::string& a : arguments) words.push_back(a.data());
  words.push_back(nullptr);
  int code = 0;
  try {
    app.parse(argc, words.data());
  } catch (const CLI::ParseError& e) {
    // Help and usage errors through the tool's own printing, like everything else.
    std::ostringstream out, err;
    code = app.exit(e, out, err);
    nelvik::cli::print(out.str());
    nelvik::cli::printError(err.str());
  } catch (const nelvik::cli::CliUnconfirmed& e) {
    printError(e.what());
    code = nelvik::cli::kExitUnconfirmed;
  } catch (const std::exception& e) {
    printError(e.what());
    code = 1;
  }
  std::string reason;
  // A command that failed has said why already (a failed write of its own included).
  if (!outputWritten(reason) && (code == 0 || code == nelvik::cli::kExitUnconfirmed)) {
    printError(("the output could not be written" + reason).c_str());
    code = 1;
  }
  return code;
}
