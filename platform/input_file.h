// Reading the files a user names: command files, font sources, BDF fonts and nelvik.cfg.
//
// Only regular files are read. Anything else (a folder, a FIFO, a device such as /dev/zero, a
// socket) is refused before it is opened for reading, so the program never waits for a writer
// of a pipe that has none and never reads a device without end. What one file may hold is
// bounded, so the memory a file costs stays proportional to what it can be used for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nelvik::platform {

enum class InputFailure {
  None,
  Missing,     // no file of that name (a dangling symbolic link included)
  NotRegular,  // a folder, FIFO, device or socket; never opened
  TooLarge,    // more than the limit of its kind; nothing is kept
  Unreadable,  // it is a regular file, but opening or reading it failed
};

struct InputFile {
  InputFailure failure = InputFailure::None;
  std::string bytes;        // the file's bytes when failure is None
  std::uintmax_t size = 0;  // the file's size in bytes as the file system reports it
  std::string detail;       // NotRegular: what it is ("a folder", "a FIFO" ...); Unreadable:
                            // the system's reason; TooLarge: the limit, e.g. "16 777 216 bytes"
};

// Reads a whole regular file of at most `maxBytes` bytes. A larger one is TooLarge (also when it
// grows past the limit while it is read).
InputFile readInputFile(const std::string& path, std::size_t maxBytes);

// Reads the first `count` bytes of a regular file (fewer when it is shorter); the rest of a
// longer file is not read and is no failure.
InputFile readInputPrefix(const std::string& path, std::size_t count);

// The check that comes before opening: Missing, NotRegular (with its kind in `detail`) or None.
InputFailure checkInputFile(const std::string& path, std::string* detail = nullptr);

// "1 234 567": a byte count or a limit with thousands apart, as messages show it.
std::string groupedNumber(std::uintmax_t n);

// One line for the command-line tool: "PATH: <what happened>", naming the kind of file
// (`what`, e.g. "command file") and, for TooLarge, the limit. Empty when nothing failed.
std::string describeInputFailure(const std::string& path, const InputFile& file,
                                 std::string_view what);

}  // namespace nelvik::platform
