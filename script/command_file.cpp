#include "script/command_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace nelvik::script {
namespace {

namespace fs = std::filesystem;

SaveResult saveFailed(const std::string& path, const std::string& reason) {
  return {false, "cannot save " + path + ": " + reason};
}

// A name beside the target that no file has yet, for the copy that is renamed into place; empty
// when even the thousandth candidate is taken.
fs::path temporaryBeside(const fs::path& target) {
  for (int n = 0; n < 1000; ++n) {
    fs::path candidate = target;
    candidate += ".nelvik-save" + (n == 0 ? std::string() : std::to_string(n));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return {};
}

}  // namespace

// Lines end at CR LF (as the program writes them), at LF alone and at CR alone; a CR ends its
// line without taking the byte after it unless that is the LF of a CR LF. Bytes after the last
// line end make one more line, so a file that ends in a line end gives no empty last entry,
// while an empty line inside the file is an empty entry. Lines have no length limit. The list
// box shows an entry up to its first NUL, so that is where the entry ends everywhere.
std::vector<CommandLine> parseCommandFile(std::string_view bytes) {
  std::vector<CommandLine> lines;
  std::size_t start = 0;
  const auto keep = [&lines](std::string_view line) {
    lines.emplace_back(line.substr(0, line.find('\0')));
  };
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      keep(bytes.substr(start));
      break;
    }
    keep(bytes.substr(start, end - start));
    start = end + 1;
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

CommandFileRead readCommandFileChecked(const std::string& path) {
  CommandFileRead read;
  read.file = readInputFile(path, kMaxCommandFileBytes);
  if (read.file.failure == InputFailure::None) {
    // The lines are counted before any is made: a file of bare line ends costs a list entry
    // per byte.
    const std::string& b = read.file.bytes;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < b.size(); ++at) {
      const bool crOfCrLf = b[at] == '\r' && at + 1 < b.size() && b[at + 1] == '\n';
      if ((b[at] == '\n' || b[at] == '\r') && !crOfCrLf) ++lines;
    }
    if (!b.empty() && b.back() != '\n' && b.back() != '\r') ++lines;  // a last line without end
    if (lines <= kMaxCommandFileLines) {
      read.lines = parseCommandFile(b);
      read.file.bytes = std::string();
      return read;
    }
    read.file.failure = InputFailure::TooLarge;
    read.file.bytes = std::string();
    read.message = path + ": too many lines for a command file (at most " +
                   groupedNumber(kMaxCommandFileLines) + ")";
    return read;
  }
  if (read.file.failure == InputFailure::TooLarge)
    read.file.detail = groupedNumber(kMaxCommandFileBytes) + " bytes and " +
                       groupedNumber(kMaxCommandFileLines) + " lines";
  read.message = describeInputFailure(path, read.file, "command file");
  return read;
}

std::optional<std::vector<CommandLine>> readCommandFile(const std::string& path) {
  return readCommandFileChecked(path).lines;
}

// The old file stays as it was until the new one is complete on disk: everything is written to
// a temporary file beside it, which then replaces it in one rename. A failure at any step
// removes the temporary file and says what went wrong. Saving through a symbolic link writes
// the file the link points at and keeps the link; a replaced file keeps its permissions.
SaveResult writeCommandFile(const std::string& path, std::span<const CommandLine> list) {
  if (path.empty()) return saveFailed(path, "no file name given");
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  const fs::file_status old = fs::status(target, ec);
  if (fs::is_directory(old)) return saveFailed(path, "it is a folder");

  std::string bytes;
  for (const CommandLine& line : list) {
    bytes += line;
    bytes += "\r\n";
  }

  const fs::path temporary = temporaryBeside(target);
  if (temporary.empty()) return saveFailed(path, "no free name for the temporary file");
  std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
  if (!file) return saveFailed(path, std::strerror(errno));
  std::string error;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0)
    error = std::strerror(errno);
  if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && fs::exists(old)) {
    fs::permissions(temporary, old.permissions(), ec);  // best effort: the content matters more
  }
  if (error.empty()) {
    fs::rename(temporary, target, ec);
    if (ec) error = ec.message();
  }
  if (!error.empty()) {
    fs::remove(temporary, ec);
    return saveFailed(path, error);
  }
  return {true, {}};
}

}  // namespace nelvik::script
