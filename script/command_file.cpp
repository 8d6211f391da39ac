#include "script/command_file.h"

#include <cstdio>

#include "platform/file.h"

namespace nelvik::script {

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
  read.file = platform::readInputFile(path, kMaxCommandFileBytes);
  if (read.file.failure == platform::InputFailure::None) {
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
    read.file.failure = platform::InputFailure::TooLarge;
    read.file.bytes = std::string();
    read.message = path + ": too many lines for a command file (at most " +
                   platform::groupedNumber(kMaxCommandFileLines) + ")";
    return read;
  }
  if (read.file.failure == platform::InputFailure::TooLarge)
    read.file.detail = platform::groupedNumber(kMaxCommandFileBytes) + " bytes and " +
                       platform::groupedNumber(kMaxCommandFileLines) + " lines";
  read.message = platform::describeInputFailure(path, read.file, "command file");
  return read;
}

std::optional<std::vector<CommandLine>> readCommandFile(const std::string& path) {
  return readCommandFileChecked(path).lines;
}

platform::Result writeCommandFile(const std::string& path, std::span<const CommandLine> list) {
  std::string bytes;
  for (const CommandLine& line : list) {
    bytes += line;
    bytes += "\r\n";
  }
  return platform::replaceFile(path, bytes);
}

}  // namespace nelvik::script
