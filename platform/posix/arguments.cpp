// The command-line arguments on POSIX systems: the bytes as the shell passed them (UTF-8 under
// any usual locale).
#include "platform/arguments.h"

namespace nelvik::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace nelvik::platform
