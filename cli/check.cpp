#include "cli/common.h"

#include <CLI/CLI.hpp>

namespace nelvik::cli {

// TODO: placeholder so that nelvik-cli links while these commands are written.
void addCheckCommand(CLI::App&) {}

}  // namespace nelvik::cli
