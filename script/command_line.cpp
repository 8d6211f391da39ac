#include "script/command_line.h"

namespace nelvik::script {

// TODO(command lines): placeholder so that the program links while the reader is written.
CommandLine formatCommandLine(const DisplayCommand&) { return {}; }
std::optional<DisplayCommand> parseCommandLine(std::string_view) { return std::nullopt; }

}  // namespace nelvik::script
