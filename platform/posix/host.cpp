/*
 * Gives this machine's host name, or an empty string when the system refuses.
 */
#include "platform/host.h"

#include <limits.h>
#include <unistd.h>

namespace nelvik::platform {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace nelvik::platform
