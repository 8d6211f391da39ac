// Fuzzes the command file reader: lines never hold a line end, nothing is lost or made up, and
// the lines written back with CR LF read back the same. Every line also goes through the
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
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
    kept += line.size();
    written += line;
    written += "\r\n";
    (void)nelvik::script::parseCommandLine(line);
  }
  // Every byte that is not part of a line end belongs to exactly one line.
  std::size_t lineEndBytes = 0;
  for (char c : bytes) lineEndBytes += c == '\r' || c == '\n';
  if (kept != size - lineEndBytes) std::abort();
  if (nelvik::script::parseCommandFile(written) != lines) std::abort();
  return 0;
}
