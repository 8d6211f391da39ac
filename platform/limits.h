// The process's own limits, as far as it may set them.
#pragma once

#include <cstddef>

namespace nelvik::platform {

// Raises the number of files (sockets among them) the process may hold open to the most the
// system lets it have, and returns that number; 0 where the system has no such limit (Windows:
// sockets are no files there).
std::size_t raiseOpenFileLimit();

}  // namespace nelvik::platform
