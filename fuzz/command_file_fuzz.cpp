// Fuzzes the command file reader: lines never hold a line end or a NUL, nothing is lost or made up,
// and the lines written back with CR LF read back the same. Every line also goes through the
// command line reader, as opening a file and compiling it does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/command_file.h"
#include "script/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<nelvik::script::CommandLine> lines = nelvik::script::parseCommandFile(bytes);
  std::size_t kept = 0;
  std::string written;
  for (const nelvik::script::CommandLine& line : lines) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    kept += line.size();
    written += line;
    written += "\r\n";
    (void)nelvik::script::parseCommandLine(line);
  }
  // Every byte that is not part of a line end belongs to exactly one line, unless a NUL before
  // it in its line ended the line there.
  std::size_t lineEndBytes = 0, cutBytes = 0;
  bool cut = false;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      ++lineEndBytes, cut = false;
    } else {
      cut = cut || c == '\0';
      cutBytes += cut;
    }
  }
  if (kept != size - lineEndBytes - cutBytes) std::abort();
  if (nelvik::script::parseCommandFile(written) != lines) std::abort();
  return 0;
}
