/*
 * Checks a named path's type before opening it, and reads a regular file into memory up to a byte
 * count. Both readInputFile and readInputPrefix go through read, which runs checkInputFile first,
 * compares the reported size with the limit, then reads in 64 KiB chunks. Each outcome is an
 * InputFailure with a detail text. describeInputFailure and groupedNumber turn a result into one
 * message line.
 */
#include "platform/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file.h"

namespace nelvik::platform {
namespace {

namespace fs = std::filesystem;

// Words for a non-regular file, shown after "is" in a NotRegular message. Any type not listed is
// "a special file".
const char* kindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a FIFO (named pipe)";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "a special file";
  }
}

// Reads up to `count` bytes; with `refuseLonger`, one byte more is asked for, and getting it
// makes the file TooLarge.
InputFile read(const std::string& path, std::size_t count, bool refuseLonger) {
  InputFile file;
  file.failure = checkInputFile(path, &file.detail);
  if (file.failure != InputFailure::None) return file;
  std::error_code ec;
  // The size serves the early TooLarge check and the message. If it cannot be read (ec set), the
  // bounded read below still catches a file that is too long.
  file.size = fs::file_size(platform::filePath(path), ec);
  if (refuseLonger && !ec && file.size > count) {
    file.failure = InputFailure::TooLarge;
    file.detail = groupedNumber(count) + " bytes";
    return file;
  }
  std::FILE* f = platform::openForReading(path);
  if (!f) {
    file.failure = InputFailure::Unreadable;
    file.detail = std::strerror(errno);
    return file;
  }
  // One byte past the limit shows the file is longer. For example, with a count of 10 up to 11
  // bytes are read, and getting 11 makes the file TooLarge.
  const std::size_t want = refuseLonger ? count + 1 : count;
  char chunk[65536];
  while (file.bytes.size() < want) {
    const std::size_t ask = std::min(sizeof chunk, want - file.bytes.size());
    const std::size_t got = std::fread(chunk, 1, ask, f);
    file.bytes.append(chunk, got);
    // A short read means end of file or an error, and ferror below tells which.
    if (got < ask) break;
  }
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may change it.
  const int readErrno = errno;
  std::fclose(f);
  if (failed) {
    file.failure = InputFailure::Unreadable;
    file.detail = std::strerror(readErrno);
    file.bytes.clear();
  } else if (refuseLonger && file.bytes.size() > count) {
    file.failure = InputFailure::TooLarge;  // it grew while it was read
    file.detail = groupedNumber(count) + " bytes";
    file.bytes.clear();
  }
  return file;
}

}  // namespace

InputFailure checkInputFile(const std::string& path, std::string* detail) {
  std::error_code ec;
  const fs::file_status status = fs::status(platform::filePath(path), ec);
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
    return InputFailure::Missing;
  // An error with an unknown type means the path could not be examined at all. An error with a
  // known type falls through to the type check.
  if (ec && status.type() == fs::file_type::unknown) {
    // The name cannot even be looked at (a folder on the way without search permission).
    if (detail) *detail = ec.message();
    return InputFailure::Unreadable;
  }
  if (status.type() != fs::file_type::regular) {
    if (detail) *detail = kindOf(status.type());
    return InputFailure::NotRegular;
  }
  return InputFailure::None;
}

InputFile readInputFile(const std::string& path, std::size_t maxBytes) {
  return read(path, maxBytes, true);
}

InputFile readInputPrefix(const std::string& path, std::size_t count) {
  return read(path, count, false);
}

std::string groupedNumber(std::uintmax_t n) {
  std::string digits = std::to_string(n);
  // Spaces go in from the right every three digits. "1234567" gets one at index 4, then at 1,
  // giving "1 234 567". Stopping at 0 keeps a space off the front.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), 1, ' ');
  return digits;
}

std::string describeInputFailure(const std::string& path, const InputFile& file,
                                 std::string_view what) {
  const std::string kind(what);
  switch (file.failure) {
    case InputFailure::None:
      return {};
    case InputFailure::Missing:
      return path + ": cannot open the " + kind + " (no such file)";
    case InputFailure::NotRegular:
      return path + ": is " + file.detail + ", not a " + kind + " (only regular files are read)";
    case InputFailure::TooLarge:
      return path + ": " + groupedNumber(file.size) + " bytes is too large for a " + kind +
             " (at most " + file.detail + ")";
    case InputFailure::Unreadable:
      return path + ": cannot read the " + kind + " (" + file.detail + ")";
  }
  // Reached only for a value outside the listed failures.
  return {};
}

}  // namespace nelvik::platform
