// Font sources: LED fonts as text drawings (*.font) that a person can read and edit, and the
// .ldf files built from them.
//
// The format, one line at a time (lines end in LF or CR LF; the file is UTF-8):
//
//   ; a comment                 a line whose first character is ';'; blank lines are ignored
//   height 12                   optional, before the first glyph: every drawing then has
//                               exactly this many rows (1..12), which catches a lost row
//   spacing 1                   optional, before the first glyph: dark columns added at the
//                               right of every glyph, 0..19 (default 1), so that letters stand
//                               one dark column apart on the board without drawing that column
//   char A                      starts a glyph; the character is one UTF-8 character,
//   char U+00C4                 a Unicode code point (U+ and 1..6 hex digits), or
//   char 0xC4                   a byte of code page 1257 (0x and 2 hex digits);
//                               the space is written U+0020. Text after the character and a
//                               ';' is a comment
//   .###.                       the glyph's rows, top row first: '#' is a lit LED, '.' a dark
//   #...#                       one. Every row of a glyph has the same width, 1..20 columns
//   ...                         including the spacing columns. The last row drawn is the
//                               board's bottom row (row 0); rows above the drawing stay dark.
//
// The glyph's width on the board is the drawing's width plus the spacing. A blank glyph (the
// space) is drawn as rows of '.', as wide as the gap it should leave. Characters are stored as
// the byte that code page 1257 gives them; a character that code page 1257 has no byte for is an
// error. Bytes without a drawing stay empty (one dark column on the board).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "render/led_font.h"

namespace nelvik::fontlib {

inline constexpr int kFontRows = 12;  // the board's rows; row 0 at the bottom

struct FontSource {
  render::GlyphTable glyphs{};    // all zero where the source draws nothing
  std::array<bool, 256> drawn{};  // bytes that have a drawing
  int glyphCount = 0;
  // "file:line: what is wrong", in the order found (at most 50); the glyphs are not to be used
  // when there is any.
  std::vector<std::string> errors;
};

// Reads a font source held in memory; `fileName` only names it in the error texts.
FontSource parseFontSource(std::string_view text, std::string_view fileName);

// The largest font source read: 256 glyphs of 12 rows of 20 columns take about 70 000 bytes.
inline constexpr std::size_t kMaxFontSourceBytes = 4 * 1024 * 1024;

// Reads a font source file: only a regular file of at most kMaxFontSourceBytes. A file that
// cannot be read gives one error naming it. Errors escape the control bytes they quote.
FontSource readFontSource(const std::string& path);

// The font source text of a glyph table: every byte whose glyph has a lit LED or a width of
// more than one column, drawn as tall as the tallest glyph. When every such glyph ends in a dark
// column the source declares "spacing 1" and leaves that column out of the drawings.
// `comment` is written first, each of its lines as a comment.
std::string formatFontSource(const render::GlyphTable& glyphs, std::string_view comment);

// Writes the .ldf file of a glyph table with platform::replaceFile: the old file at `path` is
// replaced only once the new one is complete. A failure names the file in its detail.
platform::Result writeFontFile(const render::GlyphTable& glyphs, const std::string& path);

}  // namespace nelvik::fontlib
