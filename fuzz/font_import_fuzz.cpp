// Font files in memory, through FreeType into the glyph table: whatever the bytes, the import
// either fails with a message or gives glyphs that stay on the board's 12 rows and 20 columns.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fontlib/font_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nelvik;
  const fontlib::FontImport font = fontlib::importFont(std::span(data, size), "f");
  if (!font.ok()) {
    if (font.error.empty()) __builtin_trap();
    return 0;
  }
  (void)fontlib::formatImportReport(font);
  for (int b = 0; b < 256; ++b) {
    const render::GlyphRecord& g = font.glyphs[b];
    if (g[render::kGlyphWidthWord] >= render::kGlyphColumns) __builtin_trap();
    for (int c = 0; c < render::kGlyphColumns; ++c)
      if (g[c] >> 12) __builtin_trap();
  }
  if (font.baselineRow < 0 || font.baselineRow > 11) __builtin_trap();
  return 0;
}
