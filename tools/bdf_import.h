// Import of bitmap fonts in the BDF text format into an LED font.
//
// Each byte of code page 1257 takes the glyph whose ENCODING is the byte's Unicode code point.
// The glyphs stand on one baseline: the baseline is board row FONT_DESCENT (or the depth below
// the baseline of the font's bounding box), so descenders reach down to row 0. A glyph keeps the
// columns that hold a lit pixel (blank columns at its sides are dropped), and one dark spacing
// column is added at its right; a glyph without lit pixels is a blank as wide as its DWIDTH.
// Pixels above row 11 or below row 0 are clipped, and a glyph is cut to 19 columns plus the
// spacing; both are reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/led_font.h"

namespace nelvik::tools {

struct BdfImport {
  render::GlyphTable glyphs{};
  // "file:line: what is wrong" when the file cannot be used; the rest is then meaningless.
  std::string error;
  int baselineRow = 0;  // board row that the font's baseline sits on
  int glyphCount = 0;   // bytes that received a glyph
  // One line per glyph that did not fit, e.g. "U+00C5 Å (0xC5): 14 rows tall, clipped to the
  // board's 12 rows".
  std::vector<std::string> clipped;
  std::vector<int> missing;  // printable bytes of code page 1257 that the font has no glyph for
  std::string note;          // a remark about the whole font (e.g. its encoding), or empty
};

// Reads BDF text held in memory; `fileName` only names it in the error text. Never throws on
// malformed input: the first problem is reported with its line.
BdfImport parseBdf(std::string_view text, std::string_view fileName);

// The largest BDF file read: a font of every Unicode glyph at board size stays far below it.
inline constexpr std::size_t kMaxBdfBytes = 64 * 1024 * 1024;

// Reads a BDF file: only a regular file of at most kMaxBdfBytes. A file that cannot be read is
// an error naming it. Bytes of the file quoted in the error are escaped when they are control
// bytes, so the error can go to a terminal as it is.
BdfImport readBdf(const std::string& path);

// The report of an import, several lines, each ending in '\n': the baseline, the number of
// glyphs, the clipped glyphs and the bytes without a glyph.
std::string formatBdfReport(const BdfImport& import);


}  // namespace nelvik::tools
