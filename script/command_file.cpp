#include "script/command_file.h"

namespace nelvik::script {

// TODO(command files): placeholder so that the program links while the reader is written.
std::vector<CommandLine> parseCommandFile(std::string_view) { return {}; }
std::optional<std::vector<CommandLine>> readCommandFile(const std::string&) { return std::nullopt; }
SaveResult writeCommandFile(const std::string&, std::span<const CommandLine>) { return {}; }

}  // namespace nelvik::script
