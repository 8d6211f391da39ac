// Fuzzes the command line reader: any bytes are read without leaving the line, and whatever reads
// as a command writes a line that reads back as the same command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/command_line.h"

using nelvik::script::CommandKind;
using nelvik::script::DisplayCommand;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  bool clipped = false;
  const std::optional<DisplayCommand> first = nelvik::script::parseCommandLine(line, clipped);
  if (!first) return 0;
  // Text and font are pieces of the line; anything else means the reader made bytes up.
  if (first->text.size() > size || first->fontFile.size() > size) std::abort();

  // Every value a line can hold fits its field again (4 characters read at most: -999..9999),
  // so a written line reads back exactly; kinds without a text of their own write one blank, and
  // a picture line (its file name in the text) writes no font file name.
  const std::string written = nelvik::script::formatCommandLine(*first);
  bool clippedAgain = true;
  const std::optional<DisplayCommand> second =
      nelvik::script::parseCommandLine(written, clippedAgain);
  if (!second || clippedAgain) std::abort();
  const bool picture = first->kind == CommandKind::Picture;
  const bool ownText =
      first->kind == CommandKind::StaticText || first->kind == CommandKind::RunningText || picture;
  if (second->kind != first->kind || second->seconds != first->seconds ||
      second->effect != first->effect || second->flag != first->flag ||
      second->fontFile != (picture ? std::string() : first->fontFile) ||
      second->text != (ownText ? first->text : " "))
    std::abort();
  if (nelvik::script::formatCommandLine(*second) != written) std::abort();
  return 0;
}
