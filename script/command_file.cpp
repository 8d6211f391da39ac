#include "script/command_file.h"

#include <cstdio>

#include "platform/file.h"

namespace nelvik::script {

// Lines end at CR LF (as the program writes them), at LF alone and at CR alone; a CR ends its
// line without taking the byte after it unless that is the LF of a CR LF. Bytes after the last
// line end make one more line, so a file that ends in a line end gives no empty last entry,
// while an empty line inside the file is an empty entry. Lines have no length limit.
std::vector<CommandLine> parseCommandFile(std::string_view bytes) {
  std::vector<CommandLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

std::optional<std::vector<CommandLine>> readCommandFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  // A read error (a folder opens but cannot be read) is not an empty file.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return parseCommandFile(bytes);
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
