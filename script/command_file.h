// Command files (*.txt): the command list as text, one line per command, each ended by CR LF.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_file.h"
#include "platform/result.h"
#include "script/command_line.h"

namespace nelvik::script {

// What one command file may hold. A real script stays far below both: the sequence ends at 6000
// frames, and the editor writes lines of a few thousand bytes at most. The limits keep the
// memory of a read proportional to what a script can use.
inline constexpr std::size_t kMaxCommandFileBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxCommandFileLines = 100000;

// Splits the bytes of a command file into lines. Every line is kept: CR LF, LF alone and CR
// alone all end a line, a last line without a line end is kept, and long lines stay whole. A
// line is cut at its first NUL byte, so the list, the compile and a save all see the same entry.
std::vector<CommandLine> parseCommandFile(std::string_view bytes);

struct CommandFileRead {
  std::optional<std::vector<CommandLine>> lines;  // no value when the file was refused
  platform::InputFile file;  // why it was refused (failure TooLarge also for too many lines)
  std::string message;       // on refusal: one line for the command-line tool, naming the file
};

// Reads a command file: only a regular file of at most kMaxCommandFileBytes bytes and
// kMaxCommandFileLines lines (see input_file.h); anything else is refused with the reason.
CommandFileRead readCommandFileChecked(const std::string& path);

// The same, without the reason: no value when the file was refused.
std::optional<std::vector<CommandLine>> readCommandFile(const std::string& path);

// Writes the lines, each followed by CR LF, in place of the file at `path` with
// platform::replaceFile: a failed save never destroys the old file, a link stays a link, and
// the file keeps its permissions.
platform::Result writeCommandFile(const std::string& path, std::span<const CommandLine> list);

}  // namespace nelvik::script
