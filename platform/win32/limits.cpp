/*
 * Raising the open-file limit does nothing on Windows: it always returns 0.
 */
#include "platform/limits.h"

namespace nelvik::platform {

std::size_t raiseOpenFileLimit() {
  return 0;
}

}  // namespace nelvik::platform
