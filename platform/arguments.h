// The program's command-line arguments as the rest of the program takes them: UTF-8, like every
// file name inside the program.
#pragma once

#include <string>
#include <vector>

namespace nelvik::platform {

// argv[0..argc-1] in UTF-8. On POSIX systems the arguments are taken as they come. On Windows
// the arguments that main() gets are in the ANSI code page, which has no "š" or "õ" on many
// computers and turns them into "?" or other letters; there they are read again from the
// system's UTF-16 command line (the same words, split by the same rules). Should the system's
// count of words differ from argc, argv is taken as it came.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace nelvik::platform
