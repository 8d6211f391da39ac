// Command files (*.txt): the command list as text, one line per command, each ended by CR LF.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "script/command_line.h"

namespace nelvik::script {

// Splits the bytes of a command file into lines. Every line is kept: CR LF, LF alone and CR
// alone all end a line, a last line without a line end is kept, and long lines stay whole.
std::vector<CommandLine> parseCommandFile(std::string_view bytes);

// Reads a command file; no value when it cannot be opened.
std::optional<std::vector<CommandLine>> readCommandFile(const std::string& path);

// Writes the lines, each followed by CR LF, in place of the file at `path` with
// platform::replaceFile: a failed save never destroys the old file, a link stays a link, and
// the file keeps its permissions.
platform::Result writeCommandFile(const std::string& path, std::span<const CommandLine> list);

}  // namespace nelvik::script
