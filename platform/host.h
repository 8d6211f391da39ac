// This computer as others know it.
#pragma once

#include <string>

namespace nelvik::platform {

// The computer's host name (UTF-8, as the system gives it: gethostname on POSIX systems, the
// DNS host name on Windows); empty when the system does not say.
std::string hostName();

}  // namespace nelvik::platform
