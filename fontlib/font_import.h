// Import of outside fonts into an LED font, through FreeType: TrueType and OpenType (.ttf, .otf,
// .ttc, .otb, and WOFF where the FreeType build has it), PCF (also gzip-compressed) and BDF.
//
// Each byte of code page 1257 takes the glyph of its Unicode character (a font without a Unicode
// character map: its codes are read as Unicode code points, and the import says so). A glyph
// comes from a bitmap strike of the chosen size when the font has one, else it is rendered from
// the outlines in one bit per pixel, hinted.
//
// Size. Without a size asked for: the largest bitmap strike whose ascent plus descent is at most
// the board's 12 rows; a font with outlines and no such strike is rendered at the largest pixel
// size whose ascent plus descent (rounded up to whole pixels) is at most 12 rows, and smaller
// still while its letters and digits do not fit in 12 rows together. A bitmap-only font without
// a fitting strike takes its smallest strike. A size asked for is a strike of that pixel size, or
// the outlines rendered at it.
//
// Rows. The baseline sits on board row "descent" (as the font gives it at that size), moved up
// or down only as far as needed to keep the letters and digits of the code page on rows 0..11:
// descenders (g, j, p, q, y) at the bottom and the accents of capitals at the top.
//
// Columns. A glyph keeps the columns that hold a lit pixel (blank columns at its sides are
// dropped), and one dark spacing column is added at its right; a glyph without lit pixels is a
// blank as wide as the font advances for it (1..20 columns). Pixels above row 11 or below row 0
// are clipped, and a glyph is cut to 19 columns plus the spacing; both are reported for the
// printable characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/led_font.h"

namespace nelvik::fontlib {

struct FontImportOptions {
  int size = 0;  // pixels per em (a strike's pixel size); 0: chosen as above
  int face = 0;  // the face of a file that holds several (.ttc); 0 is the first
};

// Why a font could not be imported.
enum class FontImportFailure {
  None,
  Unreadable,  // the file cannot be read (missing, a folder or device, too large)
  NotAFont,    // no font format FreeType knows
  Broken,      // a known format, but the file is damaged or cut short
  NoSuchFace,  // --face past the faces the file holds
  NoSuchSize,  // a size asked for that a bitmap-only font has no strike of
};

// One glyph that did not fit on the board.
struct ClippedGlyph {
  int byte = 0;
  int columns = 0;               // ink columns when more than 19 were cut to 19, else 0
  int lowRow = 0, highRow = 11;  // its lit rows when some lay outside 0..11
};

struct FontImport {
  render::GlyphTable glyphs{};
  FontImportFailure failure = FontImportFailure::None;
  // When it failed: "file: what is wrong", in English, control bytes escaped.
  std::string error;
  std::string fontName;     // family and style, as the font names itself
  int pixelSize = 0;        // pixels per em of the glyphs taken
  bool fromStrike = false;  // true: a bitmap strike; false: rendered from the outlines
  int baselineRow = 0;      // board row that the font's baseline sits on
  int glyphCount = 0;       // bytes that received a glyph
  std::vector<ClippedGlyph> clipped;
  std::vector<int> missing;  // printable bytes of code page 1257 that the font has no glyph for
  std::string note;          // a remark about the whole font (e.g. its encoding), or empty
  bool ok() const { return failure == FontImportFailure::None; }
};

// The names of the font files this build reads, as a file dialog's pattern ("*.ttf;*.otf;..."):
// WOFF2 only where FreeType was built with brotli (the Linux build; not the Windows one).
std::string fontFilePattern();

// The largest font file read (a large CJK collection stays below it).
inline constexpr std::size_t kMaxFontFileBytes = 128 * 1024 * 1024;

// Imports a font held in memory; `fileName` names it in the error text (and tells FreeType
// nothing: the format is found from the bytes). Never throws on malformed input.
FontImport importFont(std::span<const std::uint8_t> bytes, std::string_view fileName,
                      const FontImportOptions& options = {});

// Reads a font file (only a regular file of at most kMaxFontFileBytes) and imports it.
FontImport importFontFile(const std::string& path, const FontImportOptions& options = {});

// The report of an import in English, several lines, each ending in '\n': size and baseline,
// the number of glyphs, the clipped glyphs and the bytes without a glyph.
std::string formatImportReport(const FontImport& import);

// "U+00C4 Ä (0xC4)": how reports name a byte of code page 1257 (the text is UTF-8).
std::string describeByte(int byte);

// The name an imported font is written under: the file name of `path` with its font extension
// (and a ".gz" before it) replaced by ".ldf", e.g. "fonts/6x12.pcf.gz" -> "6x12.ldf" (UTF-8).
std::string ldfNameFor(const std::string& path);

}  // namespace nelvik::fontlib
