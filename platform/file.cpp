// What the file replacement of every backend shares: following links, naming the temporary
// file, and the one-call replaceFile on top of FileReplacement.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/file_parts.h"

namespace nelvik::platform {

namespace file_parts {

namespace fs = std::filesystem;

// Follows a chain of symbolic links. target is left at the first path that is not a link, which
// includes a path that does not exist. mayFollow is asked before each link is followed, and a
// non-empty answer refuses it.
bool resolveLinks(const fs::path& path, fs::path& target, std::string& why, LinkCheck mayFollow) {
  target = path;
  for (int depth = 0;; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return true;
    // Fails once kMaxLinkDepth links have been followed and the path reached is still a link.
    if (depth == kMaxLinkDepth) {
      why = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
      return false;
    }
    if (mayFollow) {
      why = mayFollow(target);
      if (!why.empty()) return false;
    }
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) {
      why = "the link cannot be read (" + ec.message() + ")";
      return false;
    }
    // A relative link is resolved against the folder that holds the link, not the current folder.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

std::mt19937_64 seededRandom() {
  std::random_device seed;
  // Mixes two 32-bit draws from random_device with the steady clock.
  return std::mt19937_64(
      (std::uint64_t{seed()} << 32) ^ seed() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Builds "." + the file name + ".nelvik-" + ten characters from [0-9a-z], placed in the target's
// folder. This is the form that removeLeftoverReplacements looks for.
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
  // Only the first failure is kept, and later steps do not overwrite it.
  if (result.ok()) result = Result{ResultKind::WriteFailed, path + ": cannot write: " + step};
}

bool Progress::findTarget(LinkCheck mayFollow) {
  std::string why;
  // An empty path fails before any link is looked at.
  if (path.empty()) {
    fail("no file name given");
    return false;
  }
  if (!resolveLinks(filePath(path), target, why, mayFollow)) {
    fail(why);
    return false;
  }
  return true;
}

}  // namespace file_parts

namespace {

// The names Windows gives to devices in every folder. "COM" and "LPT" also take the digits
// 1..9 and the superscripts 1, 2 and 3 (code page 1257 bytes B9, B2, B3).
bool isDeviceName(std::string_view name) {
  // What counts is the part before the first dot, without the spaces at its end: "nul.ldf",
  // "NUL .txt" and "con" all open the device.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == device) return true;
  // The base must be exactly four characters: "com1.txt" gives "COM1", a device, while "COM10" is
  // not one.
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
    return false;
  const auto digit = static_cast<unsigned char>(base[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

const char* whyNotBareName(std::string_view name) {
  // The checks run in order and the first reason found is returned; nullptr means the name is
  // accepted. For example, "a.txt." gets "ends in a dot or a space".
  if (name.empty()) return "is empty";
  if (name.find_first_of("/\\") != std::string_view::npos) return "holds a path separator";
  if (name.find(':') != std::string_view::npos) return "holds a colon (a drive or a stream)";
  if (name == "." || name == "..") return "names a folder";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "holds a control character";
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
      return "holds a character that Windows does not allow in names";
  }
  // name is known here to be non-empty, so back() is valid.
  if (name.back() == '.' || name.back() == ' ') return "ends in a dot or a space";
  if (isDeviceName(name)) return "is a Windows device name";
  return nullptr;
}

std::string fileNameOfText(std::string_view cp1257) {
  return cp1257ToUtf8(cp1257);
}

std::optional<std::string> textOfFileName(const std::filesystem::path& name) {
  bool lossless = true;
  // nullopt when any character of the name has no code page 1257 byte or the name is not
  // well-formed UTF-8.
  std::string text = utf8ToCp1257(utf8Name(name), &lossless);
  if (!lossless) return std::nullopt;
  return text;
}

std::string utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

Result replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileReplacement file(path);
  file.write(bytes.data(), bytes.size());
  // The Result of commit is returned as it is.
  return file.commit();
}

std::size_t removeLeftoverReplacements(const std::filesystem::path& folder,
                                       std::chrono::seconds age) {
  const auto leftover = [](const std::string& name) {
    const std::size_t mark = name.rfind(".nelvik-");
    // Matches the names made by temporaryName. mark > 1 requires at least one character of the
    // original name, and the length must be mark + 8 + 10. For example, ".a.nelvik-0123456789" has
    // 20 characters with mark 2.
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 1 &&
           name.size() == mark + 8 + 10 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(mark + 8), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
  };
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  // The walk stops at the first error the iterator reports.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e) || !leftover(utf8Name(it->path().filename()))) continue;
    const auto written = it->last_write_time(e);
    // A file whose time cannot be read, or one younger than age, is left in place.
    if (e || now - written < age) continue;
    if (std::filesystem::remove(it->path(), e)) ++removed;
  }
  return removed;
}

// Does the same as the span overload, for text.
Result replaceFile(const std::string& path, std::string_view bytes) {
  FileReplacement file(path);
  file.write(bytes.data(), bytes.size());
  return file.commit();
}

}  // namespace nelvik::platform
