// BDF font text: the importer must report a malformed file, never crash or read past a line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/bdf_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nelvik::tools::BdfImport font =
      nelvik::tools::parseBdf(std::string_view(reinterpret_cast<const char*>(data), size), "f");
  if (font.error.empty()) {
    (void)nelvik::tools::formatBdfReport(font);
    for (int b = 0; b < 256; ++b)
      if (font.glyphs[b][nelvik::render::kGlyphWidthWord] >= 20) __builtin_trap();
  }
  return 0;
}
