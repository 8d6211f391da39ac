// What the file replacement of every backend shares: following links, naming the temporary
// file, and the one-call replaceFile on top of FileReplacement.
#include <chrono>
#include <cstdint>
#include <system_error>

#include "platform/file.h"
#include "platform/file_parts.h"

namespace nelvik::platform {

namespace file_parts {

namespace fs = std::filesystem;

bool resolveLinks(const fs::path& path, fs::path& target, std::string& why) {
  target = path;
  for (int depth = 0;; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return true;
    if (depth == kMaxLinkDepth) {
      why = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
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

std::mt19937_64 seededRandom() {
  std::random_device seed;
  return std::mt19937_64(
      (std::uint64_t{seed()} << 32) ^ seed() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

fs::path temporaryName(const fs::path& target, std::mt19937_64& random) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix(10, '0');
  for (char& c : suffix) c = kDigits[random() % 36];
  // Joined as the system's own path strings, so that a name in any letters stays as it is.
  fs::path name(".");
  name += target.filename().native();
  name += ".nelvik-" + suffix;
  return target.parent_path() / name;
}

void Progress::fail(const std::string& step) {
  if (result.ok()) result = Result{ResultKind::WriteFailed, path + ": cannot write: " + step};
}

bool Progress::findTarget() {
  std::string why;
  if (path.empty()) {
    fail("no file name given");
    return false;
  }
  if (!resolveLinks(filePath(path), target, why)) {
    fail(why);
    return false;
  }
  return true;
}

}  // namespace file_parts

const char* whyNotBareName(std::string_view name) {
  if (name.empty()) return "no file name";
  if (name == "." || name == "..") return "names a folder";
  // Both separators on every system: a name with either in it means the same folder nowhere.
  if (name.find_first_of("/\\") != std::string_view::npos) return "has a folder in it";
  if (name.find(':') != std::string_view::npos) return "names a drive or a stream";
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return "has a control character in it";
  return nullptr;
}

std::string utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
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
