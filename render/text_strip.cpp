// The strip a text is drawn from (render/led_font.h): its glyphs side by side between dark lead
// columns. Kept apart from the reading of font files (led_font.cpp): every renderer builds it,
// for every command, from glyphs already decoded.
#include "render/led_font.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nelvik::render {

void buildStrip(TextStrip& strip, const GlyphTable& glyphs, std::string_view text) {
  // Columns 0..49 989 are dark after a build. Only the last build's columns (below its
  // stripLength) and the static text's effect columns (below kStripWorkColumns) can have been
  // lit since, so clearing those is the same as clearing them all.
  const std::size_t written = std::max<std::size_t>(strip.stripLength, kStripWorkColumns);
  std::fill_n(strip.columns.begin(), std::min<std::size_t>(written, kStripCleared), 0u);
  std::size_t j = kLeadColumns;
  for (char ch : text.substr(0, 4000)) {
    if (ch == '\0' || j >= kStripTextLimit) break;
    const auto code = static_cast<std::uint8_t>(ch);
    const int width = glyphWidth(glyphs, code);
    std::copy_n(glyphs[code].begin(), width, strip.columns.begin() + j);
    j += width;
  }
  j += kLeadColumns;  // the trailing dark columns are already clear
  strip.stripLength = static_cast<std::uint32_t>(j);
}

int textWidth(const GlyphTable& glyphs, std::string_view text) {
  int width = 0;
  for (char ch : text.substr(0, 4000)) {
    if (ch == '\0' || width >= kStripTextLimit - kLeadColumns) break;
    width += glyphWidth(glyphs, static_cast<std::uint8_t>(ch));
  }
  return width;
}

}  // namespace nelvik::render
