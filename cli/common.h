// Shared pieces of nelvik-cli: errors, the engine state of one run, reading and compiling a
// command file the way the desktop program does.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/program_files.h"
#include "device/stream_encoder.h"
#include "device/stream_image.h"
#include "render/render_state.h"
#include "script/command_line.h"

namespace nelvik::cli {

// A failure the user is told about in one line ("nelvik-cli: <message>") with exit code 1.
struct CliError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exit status of a command whose bytes left for every board and failed on none, but reached
// at least one only as far as its server's system: "sent, not confirmed" (a raw tcp:// server
// cannot show that its program took them). Neither 0 nor a failure's 1.
inline constexpr int kExitUnconfirmed = 3;

// Ends such a command: its lines are said; the tool prints this one last ("nelvik-cli:
// <message>") and ends with kExitUnconfirmed.
struct CliUnconfirmed : CliError {
  using CliError::CliError;
};

// The process-wide state of one run, as the desktop program owns it.
struct Engine {
  render::RenderState render;
  device::StreamImage stream;
};

// Allocates and resets the frame store and loads the first *.ldf font of the current folder
// (sorted by name), as the desktop program's start-up does.
std::unique_ptr<Engine> startEngine();

// Refuses (CliError, nothing written) a file to write that is one of the program's own files
// beside the scripts (device/program_files.h: the settings, the list of boards, a font, the
// service's files), unless it is of the kind `mayBe` (a font command writes fonts).
void refuseProgramFile(const std::string& path,
                       device::ProgramFile mayBe = device::ProgramFile::None);

// Reads a command file; throws CliError naming the file when it cannot be read.
std::vector<script::CommandLine> readScript(const std::string& path);

// A fresh engine (startEngine) with the lines compiled once into its frame store: the first
// compile of a run, so the random effects come out the same in every run.
std::unique_ptr<Engine> compileFirst(const std::vector<script::CommandLine>& lines);
// The same for a command file, read once with readScript.
std::unique_ptr<Engine> compileFirst(const std::string& path);

// One line on how much of the sequence the board's memory holds, e.g. "board memory: all 201
// frames fit (10.1 s at 20 frames a second)" or "board memory: 1337 of 6000 frames fit (...);
// 4663 frames (233.2 s) are cut".
std::string memoryReport(const device::MemoryBudget& budget);

// Terminal text: code page 1257 bytes to UTF-8, and command-line arguments back.
std::string toTerminal(const std::string& cp1257);
std::string fromArgument(const std::string& utf8);

// Everything the tool prints goes through these, and so through platform::writeAll: at once
// (a log or a pipe shows every step as it happens), and on a Windows console as whole
// characters.

// UTF-8 text to standard output, as it is. A failed write is kept: the command carries on, and
// the tool ends with "the output could not be written" (outputWritten).
void print(std::string_view text);

// One line to standard output.
void say(const std::string& line);

// One line to standard error, "nelvik-cli: <message>" with its control bytes escaped as in the
// error that ends a command: for warnings, and for the errors listed before such a summary.
void tell(const std::string& message);

// Text to standard error, as it is (progress lines).
void printError(std::string_view text);

// Whether everything printed so far reached standard output; when not, `reason` is ": " and what
// the system said, or empty when it said nothing.
bool outputWritten(std::string& reason);

// The extension of the file name in `path` in lower case, dot included (".gif"); empty when the
// name has none.
std::string lowerExtension(const std::string& path);

// A subcommand and the one Options value its arguments fill. The value lives as long as the
// parser; `run` gets it once the command line has been read.
template <class Options>
struct Command {
  CLI::App* cmd;
  Options& options;
};

template <class Options>
Command<Options> addCommand(CLI::App& parent, std::string name, std::string description,
                            void (*run)(const Options&)) {
  auto options = std::make_shared<Options>();
  CLI::App* cmd = parent.add_subcommand(std::move(name), std::move(description));
  cmd->callback([options, run] { run(*options); });
  return {cmd, *options};
}

// The command file that a command compiles: its required argument SCRIPT.
void addScriptArgument(CLI::App* cmd, std::string& script);

// The subcommands, one group per source file.
void addCheckCommand(CLI::App& app);     // check.cpp
void addFontCommands(CLI::App& app);     // font.cpp
void addFramesCommands(CLI::App& app);   // frames.cpp: frames, play, export
void addDeviceCommands(CLI::App& app);   // device.cpp: encode, upload, clock, calibrate, options
void addBoardCommand(CLI::App& app);     // board.cpp: the simulated board
void addPictureCommands(CLI::App& app);  // picture_show.cpp: picture show
void addServeCommand(CLI::App& app);     // serve.cpp: the service (serve_absent.cpp: none)

}  // namespace nelvik::cli
