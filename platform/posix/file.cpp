// Replacing a file on POSIX systems: a temporary file beside the target, fsync, rename.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/file_parts.h"

namespace nelvik::platform {

namespace {

namespace fs = std::filesystem;

std::string errnoText() {
  return std::strerror(errno);
}

// Whether a write may follow the symbolic link at `link`: not when the link sits in a folder
// that every user may write to and that keeps each user's entries to that user (the sticky bit,
// as /tmp), and it belongs neither to this user nor to the folder's owner. Another user could
// have put it there to make this user, root above all, write over a file only this user may
// write. Linux applies the same rule (protected_symlinks), but not on every system or setting.
std::string mayFollow(const fs::path& link) {
  struct stat self {
  }, folder{};
  const fs::path parent = link.has_parent_path() ? link.parent_path() : fs::path(".");
  if (::lstat(link.c_str(), &self) != 0 || ::stat(parent.c_str(), &folder) != 0)
    return "the link cannot be looked at (" + errnoText() + ")";
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!shared || self.st_uid == ::geteuid() || self.st_uid == folder.st_uid) return {};
  return "the symbolic link " + link.string() +
         " belongs to another user in a folder that everyone may write to; it is not followed";
}

}  // namespace

struct FileReplacement::State : file_parts::Progress {
  std::string temporary;
  int fd = -1;
  // A character device (/dev/null, a terminal) or a FIFO (a named pipe, /dev/stdout into a
  // pipe) is written directly: it cannot be replaced, and a file put in its place would take
  // the device's name (as root, /dev/null turned into a file breaks the system).
  bool direct = false;

  // Follows the links, creates the temporary file, gives it the old file's permissions; or
  // opens the device or FIFO.
  void open();
  void openDirect(const struct stat& named);
};

void FileReplacement::State::open() {
  State& s = *this;
  if (!findTarget(mayFollow)) return;

  // What the name leads to as the system follows it: this also goes through links that have no
  // path of their own (/dev/stdout to /proc/self/fd/1 to a pipe).
  struct stat named {};
  if (::stat(s.path.c_str(), &named) == 0) {
    if (S_ISCHR(named.st_mode) || S_ISFIFO(named.st_mode)) return openDirect(named);
    if (S_ISDIR(named.st_mode)) return s.fail("is a folder");
    if (S_ISSOCK(named.st_mode)) return s.fail("is a socket, not a file");
    if (S_ISBLK(named.st_mode))
      return s.fail("is a block device (a disk), not a file; it is never written");
    if (!S_ISREG(named.st_mode)) return s.fail("is no regular file");
  }

  struct stat old {};
  const bool exists = ::stat(s.target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return s.fail("is no regular file");

  std::mt19937_64 random = file_parts::seededRandom();
  for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
    s.temporary = file_parts::temporaryName(s.target, random).string();
    // 0666 less the umask: the mode of any new file. O_EXCL never opens a file that exists.
    s.fd = ::open(s.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (s.fd < 0 && errno != EEXIST) break;
  }
  if (s.fd < 0) {
    s.temporary.clear();
    return s.fail("no file can be made beside it (" + errnoText() + ")");
  }
  if (exists) {
    // The replaced file keeps its permissions, and its owner and group where the system lets
    // this user give them (a file of another group in a shared folder, say).
    // The owner first: a change of owner clears the set-id bits that the mode then gives.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(s.fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed: the new file belongs to this user, with the old permissions.
      }
    }
    if (::fchmod(s.fd, old.st_mode & 07777) != 0)
      return s.fail("its permissions cannot be kept (" + errnoText() + ")");
  }
}

void FileReplacement::State::openDirect(const struct stat& named) {
  State& s = *this;
  s.direct = true;
  // A FIFO opens once a reader has it open, as a shell's redirection waits (a stop asked for
  // meanwhile ends the wait). No O_CREAT: a file that is not there any more is not made.
  s.fd = ::open(s.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (s.fd < 0) return s.fail(errnoText());
  // The name must still lead where it led when it was looked at: a device or FIFO put in its
  // place meanwhile is not written.
  struct stat opened {};
  if (::fstat(s.fd, &opened) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino || (opened.st_mode & S_IFMT) != (named.st_mode & S_IFMT))
    return s.fail("it changed while it was opened");
}

FileReplacement::FileReplacement(const std::string& path) : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->open();
}

FileReplacement::~FileReplacement() {
  State& s = *state_;
  if (s.fd >= 0) ::close(s.fd);
  if (!s.committed && !s.temporary.empty()) ::unlink(s.temporary.c_str());
}

bool FileReplacement::write(const void* data, std::size_t size) {
  State& s = *state_;
  if (!s.result.ok()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(s.fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s.fail(n < 0 ? errnoText() : std::string("nothing written"));
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::filesystem::path filePath(std::string_view utf8) {
  return fs::path(utf8);
}

std::FILE* openForReading(const std::string& utf8) {
  return std::fopen(utf8.c_str(), "rb");
}

Result FileReplacement::status() const {
  return state_->result;
}

Result FileReplacement::commit() {
  State& s = *state_;
  if (s.committed) return s.result;
  if (s.direct) {
    // Nothing to put in place; a device or pipe has no disk to flush to.
    if (s.fd >= 0 && ::close(s.fd) != 0) s.fail(errnoText());
    s.fd = -1;
    s.committed = s.result.ok();
    return s.result;
  }
  if (s.result.ok() && ::fsync(s.fd) != 0) s.fail(errnoText());
  if (s.fd >= 0 && ::close(s.fd) != 0) s.fail(errnoText());
  s.fd = -1;
  if (s.result.ok() && ::rename(s.temporary.c_str(), s.target.c_str()) != 0)
    s.fail("it cannot be put in place (" + errnoText() + ")");
  if (!s.result.ok()) return s.result;
  s.committed = true;
  // The rename itself reaches the disk with the folder; a folder that cannot be synced has
  // still got the new file.
  const fs::path folder = s.target.has_parent_path() ? s.target.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return s.result;
}

}  // namespace nelvik::platform
