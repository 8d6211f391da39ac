// A nelvik-cli built without the service (the Windows build: Debian has no cpp-httplib for it).
#include "cli/common.h"

namespace nelvik::cli {

void addServeCommand(CLI::App&) {}

}  // namespace nelvik::cli
