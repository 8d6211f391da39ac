// Linked into every Linux test program: the port locks of a test program and of the programs it
// starts live in a folder of its own. Pseudo-terminal numbers are reused at once, and a lock is
// named for the device path: in one shared folder, a test whose sender still holds the lock of
// a terminal that has just closed would keep another test's new terminal of the same number
// "in use". The folder is made at start and removed at the end when empty.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct LockFolder {
  std::filesystem::path path;
  pid_t owner = ::getpid();
  LockFolder() {
    if (const char* given = ::getenv("NELVIK_LOCK_DIR"); given && *given) return;  // the caller's
    std::error_code error;
    path = std::filesystem::temp_directory_path(error) /
           ("nelvik-test-locks-" + std::to_string(::getpid()));
    if (!error) std::filesystem::create_directory(path, error);  // may be left from a crash
    if (error) {
      path.clear();
      return;
    }
    ::setenv("NELVIK_LOCK_DIR", path.c_str(), 1);
  }
  ~LockFolder() {
    std::error_code error;
    if (!path.empty() && ::getpid() == owner) std::filesystem::remove(path, error);
  }
};

const LockFolder lockFolder;

}  // namespace
