// Replacing a file on POSIX systems: a temporary file beside the target, fsync, rename.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

namespace nelvik::platform {

namespace {

namespace fs = std::filesystem;

// Links are followed at most this deep, as the system itself does before it gives up (ELOOP).
constexpr int kMaxLinkDepth = 40;

// The file a write through `path` ends in: symbolic links are followed one by one, a relative
// link from the folder it sits in; a link whose target does not exist names that target.
bool resolveLinks(const std::string& path, fs::path& target, std::string& why) {
  target = path;
  for (int depth = 0;; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return true;
    if (depth == kMaxLinkDepth) {
      why = std::strerror(ELOOP);
      return false;
    }
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) {
      why = "the link cannot be read (" + ec.message() + ")";
      return false;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

// A name for the temporary file: beside the target (so that the rename stays on one file
// system), hidden, and unlikely to be taken; the exclusive create decides.
std::string temporaryName(const fs::path& target, std::mt19937_64& random) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix(10, '0');
  for (char& c : suffix) c = kDigits[random() % 36];
  fs::path name = target.parent_path() / ("." + target.filename().string() + ".nelvik-" + suffix);
  return name.string();
}

std::string errnoText() {
  return std::strerror(errno);
}

}  // namespace

struct FileReplacement::State {
  std::string path;  // as the caller named it, for messages
  fs::path target;   // the file that is replaced: `path` with its links followed
  std::string temporary;
  int fd = -1;
  Result result;  // the first failure
  bool committed = false;

  // Follows the links, creates the temporary file, gives it the old file's permissions.
  void open();

  void fail(const std::string& step) {
    if (result.ok()) result = Result{ResultKind::WriteFailed, path + ": cannot write: " + step};
  }
};

void FileReplacement::State::open() {
  State& s = *this;
  std::string why;
  if (path.empty()) return s.fail("no file name given");
  if (!resolveLinks(path, s.target, why)) return s.fail(why);

  struct stat old {};
  const bool exists = ::stat(s.target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return s.fail("is a folder");

  std::random_device seed;
  std::mt19937_64 random(
      (std::uint64_t{seed()} << 32) ^ seed() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
    s.temporary = temporaryName(s.target, random);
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

Result FileReplacement::status() const {
  return state_->result;
}

Result FileReplacement::commit() {
  State& s = *state_;
  if (s.committed) return s.result;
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

Result replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileReplacement file(path);
  file.write(bytes.data(), bytes.size());
  return file.commit();
}

Result replaceFile(const std::string& path, std::string_view bytes) {
  FileReplacement file(path);
  file.write(bytes.data(), bytes.size());
  return file.commit();
}

}  // namespace nelvik::platform
