// .ldf font bytes: decode over a glyph table, then build strips of text drawn from the same
// input. Any file and any text must stay inside the strip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/led_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nelvik::render;
  static GlyphTable glyphs;
  static TextStrip strip;
  glyphs = {};
  decodeFontBytes(glyphs, data, size);
  // The text: the last bytes of the input (so a short input gives a text over the glyph words it
  // set), and a long run of the first byte that reaches the 49 000-column limit.
  const std::size_t textBytes = size < 64 ? size : 64;
  buildStrip(strip, glyphs,
             std::string_view(reinterpret_cast<const char*>(data) + size - textBytes, textBytes));
  if (strip.stripLength > 49275u) __builtin_trap();
  if (size > 0) {
    const std::string text(4000, static_cast<char>(data[0] | 1));
    buildStrip(strip, glyphs, text);
    if (strip.stripLength > 49275u || strip.columns[strip.stripLength - 1] != 0) __builtin_trap();
  }
  return 0;
}
