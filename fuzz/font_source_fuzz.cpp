// Font source text: any input gives glyphs or errors with a line; a source that parses must
// come back unchanged through the source writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fontlib/font_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nelvik::fontlib;
  const FontSource font =
      parseFontSource(std::string_view(reinterpret_cast<const char*>(data), size), "f");
  if (!font.errors.empty()) return 0;
  const FontSource again = parseFontSource(formatFontSource(font.glyphs, "again"), "g");
  if (!again.errors.empty() || again.glyphs != font.glyphs) __builtin_trap();
  return 0;
}
