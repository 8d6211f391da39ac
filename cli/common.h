// Shared pieces of nelvik-cli: errors, the engine state of one run, reading and compiling a
// command file the way the desktop program does.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/stream_encoder.h"
#include "device/stream_image.h"
#include "render/render_state.h"
#include "script/command_line.h"

namespace CLI {
class App;
}

namespace nelvik::cli {

// A failure the user is told about in one line ("nelvik-cli: <message>") with exit code 1.
struct CliError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The process-wide state of one run, as the desktop program owns it.
struct Engine {
  render::RenderState render;
  device::StreamImage stream;
};

// Allocates and resets the frame store and loads the first *.ldf font of the current folder
// (sorted by name), as the desktop program's start-up does.
std::unique_ptr<Engine> startEngine();

// Reads a command file; throws CliError naming the file when it cannot be read.
std::vector<script::CommandLine> readScript(const std::string& path);

// Reads and compiles a command file into the engine's frame store.
void compileScriptFile(Engine& engine, const std::string& path);

// One line on how much of the sequence the board's memory holds, e.g. "board memory: all 201
// frames fit (10.1 s at 20 frames a second)" or "board memory: 1337 of 6000 frames fit (...);
// 4663 frames (233.2 s) are cut".
std::string memoryReport(const device::MemoryBudget& budget);

// Terminal text: code page 1257 bytes to UTF-8, and command-line arguments back.
std::string toTerminal(const std::string& cp1257);
std::string fromArgument(const std::string& utf8);

// The subcommands, one group per source file.
void addCheckCommand(CLI::App& app);    // check.cpp
void addFontCommands(CLI::App& app);    // font.cpp
void addFramesCommands(CLI::App& app);  // frames.cpp: frames, play, export
void addDeviceCommands(CLI::App& app);  // device.cpp: encode, upload, clock, calibrate, options
void addBoardCommand(CLI::App& app);    // board.cpp: the simulated board

}  // namespace nelvik::cli
