// The per-port lock on POSIX systems: flock on a lock file named for the device. The kernel
// drops a flock when the last descriptor of its open file goes, so a killed program holds
// nothing. The file itself is removed when the lock is released; one left by a killed program
// is empty and unlocked, and the next lock takes it as it is.
#include "platform/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace nelvik::platform {

struct PortLockHandle {
  int fd = -1;
  std::string path;  // the lock file
};

void PortLockRelease::operator()(PortLockHandle* handle) const {
  if (handle == nullptr) return;
  // Removed while still locked, so no other program can have locked this very file meanwhile;
  // one that opened it before the removal sees that its file is gone and opens a new one.
  ::unlink(handle->path.c_str());
  ::close(handle->fd);
  delete handle;
}

namespace {

// /run/lock is shared by every user on most systems; elsewhere the temporary folder.
// NELVIK_LOCK_DIR names another folder (one that every nelvik sharing the ports uses).
std::string lockFolder() {
  if (const char* given = std::getenv("NELVIK_LOCK_DIR"); given && *given) return given;
  if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : temp.string();
}

// The device's own path: COMn links and other names of one device give the same name. A path
// that does not resolve (a device that is missing) is used as it is written, made absolute.
std::string resolvedDevice(const std::string& devicePath) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(devicePath, error);
  if (error) resolved = std::filesystem::absolute(devicePath, error).lexically_normal();
  return error ? devicePath : resolved.string();
}

// "nelvik-port-" and the resolved path, every byte but letters, digits, '.', '_' and '-'
// written as %XX, so distinct devices never share a file. Very long paths end in a hash.
std::string lockFileName(const std::string& device) {
  std::string name = "nelvik-port-";
  for (unsigned char c : device) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      name += hex;
    }
  }
  constexpr std::size_t kMaxName = 200;  // file names end at 255 bytes
  if (name.size() > kMaxName) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, the same in every build
    for (unsigned char c : device) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
    name = name.substr(0, kMaxName) + tail;
  }
  return name + ".lock";
}

Result unavailable(std::string detail) {
  return Result{ResultKind::PortUnavailable, std::move(detail)};
}

// Takes the lock named for `device` (a resolved path or a target's text); `devicePath` is what
// the messages name.
Result lockNamed(const std::string& devicePath, const std::string& device, PortLock& lock) {
  const std::string folder = lockFolder();
  const std::string path = folder + "/" + lockFileName(device);
  // A lock file may be removed by its holder between our open and our flock; then the lock we
  // got is on a file nobody else will see, and we start over with the file now at the path.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Opened read-only when it exists (another user's file in a sticky folder cannot be opened
    // with O_CREAT), created otherwise; flock needs no write access.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT)
      fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int error = errno;
      // With no folder to make it in, a lock file cannot be made however often it is tried.
      struct stat folderStatus {};
      if (error == ENOENT || error == ENOTDIR) {
        const char* wrong = ::stat(folder.c_str(), &folderStatus) != 0 ? " does not exist"
                            : !S_ISDIR(folderStatus.st_mode)           ? " is no folder"
                                                                       : nullptr;
        if (wrong)
          return unavailable(devicePath + ": the lock folder " + folder + wrong +
                             (std::getenv("NELVIK_LOCK_DIR") ? " (NELVIK_LOCK_DIR)" : ""));
      }
      if (error == ENOENT || error == EEXIST) continue;  // removed or made meanwhile
      return unavailable(devicePath + ": cannot make the lock file " + path + ": " +
                         std::strerror(error));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK)
        return unavailable(devicePath + ": another upload or send holds the port (" + path + ")");
      return unavailable(devicePath + ": cannot lock " + path + ": " + std::strerror(error));
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      lock = PortLock(new PortLockHandle{fd, path});
      return Result{};
    }
    ::close(fd);
  }
  return unavailable(devicePath + ": the lock file " + path +
                     " keeps changing; cannot take the port");
}

}  // namespace

Result lockPort(const std::string& devicePath, PortLock& lock) {
  return lockNamed(devicePath, resolvedDevice(devicePath), lock);
}

Result lockNetworkTarget(const std::string& target, PortLock& lock) {
  return lockNamed(target, target, lock);
}

}  // namespace nelvik::platform
