// The one way the program replaces a file: command files, the settings, font sources and fonts,
// exported pictures, encoded streams. And how a file the program names (UTF-8) is found and
// opened; reading a user's file whole, with its limits, is platform/input_file.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace nelvik::platform {

// Writes `path` anew with `bytes`, so that the file is either as it was or whole with the new
// bytes, whatever fails and wherever the program stops:
// - the bytes go to a temporary file beside the target, under a name that no file has (a file
//   that merely looks like a temporary file is never touched), are flushed to the disk, and the
//   temporary file is renamed over the target;
// - a `path` that is a symbolic link (also a chain of links, or one whose target does not exist
//   yet) writes the file it points at: the link stays a link. On POSIX systems a link in a
//   folder that everyone may write to and that has the sticky bit (/tmp) is followed only when
//   it belongs to this user or to the folder's owner (else WriteFailed: another user may have
//   put it there to make root write over a file of root's);
// - only a regular file (or a name that does not exist yet) is replaced. A character device
//   (/dev/null, NUL, a terminal) or a FIFO or pipe (/dev/stdout into a pipe) that the name leads
//   to is written directly and stays what it is; a socket or a block device is refused;
// - a replaced file keeps its permissions; a new one gets those of any new file (the umask);
// - on failure the temporary file is removed and the result is WriteFailed; `detail` is
//   "<path>: cannot write: <why>", one line.
Result replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);
Result replaceFile(const std::string& path, std::string_view bytes);

// The same, for files written piece by piece (a picture encoded frame by frame): the pieces
// go to the temporary file, and commit() puts it in place. Destroyed without a successful
// commit(), it removes the temporary file and leaves the target as it was.
class FileReplacement {
 public:
  explicit FileReplacement(const std::string& path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends bytes. After the first failure nothing more is written; false from then on.
  bool write(const void* data, std::size_t size);

  // The first failure so far (Ok while there is none); nothing is put in place.
  Result status() const;

  // Flushes, renames into place and returns the outcome of the whole replacement (the first
  // failure, from opening on). Once only.
  Result commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Removes from `folder` the temporary files that replacements of a program killed halfway left
// (".NAME.nelvik-" and ten small letters or digits, as replaceFile names them), those last
// written more than `age` ago: a replacement under way in another program is left alone.
// Returns how many were removed.
std::size_t removeLeftoverReplacements(const std::filesystem::path& folder,
                                       std::chrono::seconds age);

// A file name of the program (UTF-8) as the file system's own path, for std::filesystem: the
// same bytes on POSIX systems; on Windows the UTF-16 name of the same letters, whatever the
// ANSI code page.
std::filesystem::path filePath(std::string_view utf8);

// The other way: a path of the file system as a file name of the program (UTF-8). On Windows a
// name in letters the ANSI code page lacks comes back whole (path::string() would throw).
std::string utf8Name(const std::filesystem::path& path);

// Whether `name` is a bare file name of the current folder, as the names of fonts and pictures
// in a command line must be (a script from someone else must not reach the user's other files):
// nullptr when it is, else a short English reason ("no file name", "has a folder in it", ...).
const char* whyNotBareName(std::string_view name);

// Opens the file named `utf8` for reading in binary mode, like std::fopen(path, "rb") but by
// the same name as filePath gives. nullptr on failure, with errno set.
std::FILE* openForReading(const std::string& utf8);

// Files that a command file names (fonts, pictures). A script may come from someone else, so
// such a name only ever means a file of the current folder: nullptr when `name` is a bare file
// name there, else a short English reason ("holds a path separator", "is a Windows device
// name" ...). The same rule on every system, so that a script behaves the same everywhere: a
// slash or backslash, a colon (a drive or a stream on Windows), "." and "..", the device names
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1..9 and LPT1..9 (with or without an extension, in
// any case), a name ending in a dot or a space (Windows drops them), control characters and
// the characters Windows keeps for itself (< > " | ? *) are all refused. Works on code page
// 1257 and on UTF-8 names alike: every character it looks at is ASCII.
const char* whyNotBareName(std::string_view name);

// The names of those files are program text, code page 1257 (as the command file holds them);
// the file system spells them in Unicode (UTF-8 on POSIX systems, UTF-16 on Windows). These two
// are the one place that converts: the text name as a file name of the program (UTF-8, for
// filePath and openForReading), and a name of the file system as text, or nothing when it holds
// a character that code page 1257 cannot write (or, on POSIX systems, bytes that are no UTF-8).
std::string fileNameOfText(std::string_view cp1257);
std::optional<std::string> textOfFileName(const std::filesystem::path& name);

}  // namespace nelvik::platform
