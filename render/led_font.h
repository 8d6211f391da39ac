// LED fonts (*.ldf) and the text strip the renderers cut their frames from.
//
// An .ldf file is 289 records of 121 little-endian 32-bit words (484 bytes), 139 876 bytes in
// all, no header. Record k (0..255) is the glyph of the byte k of code page 1257: words 0..19
// are its columns, leftmost first, as ColumnWords; word 101 is the last column index w (the
// glyph is w + 1 columns wide; w >= 20 counts as 0). Other words and records 256..288 are
// carried along but never drawn.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "render/frame_store.h"

namespace nelvik::render {

inline constexpr int kGlyphRecords = 289;
inline constexpr int kGlyphWords = 121;
inline constexpr int kGlyphColumns = 20;                                        // words 0..19
inline constexpr int kGlyphWidthWord = 101;                                     // word holding w
inline constexpr std::size_t kFontFileBytes = kGlyphRecords * kGlyphWords * 4;  // 139 876

using GlyphRecord = std::array<std::uint32_t, kGlyphWords>;
using GlyphTable = std::array<GlyphRecord, kGlyphRecords>;  // all zero before any font loads

inline constexpr int kStripColumns = 50000;
inline constexpr int kStripCleared = 49990;    // buildStrip clears columns 0..49 989
inline constexpr int kStripTextLimit = 49000;  // a character begins only below this column
inline constexpr int kLeadColumns = 256;       // dark columns before and after the text
// Besides buildStrip, only the static text writes the strip, and only below this column (it lays
// the previous image into columns 0..255 and 512..767 for its effects).
inline constexpr int kStripWorkColumns = 768;

// The text as one row of columns: 256 dark lead-in columns, the text's g glyph columns from
// column 256, 256 dark columns, then dark. stripLength = 512 + g (at most 49 275).
struct TextStrip {
  std::vector<ColumnWord> columns = std::vector<ColumnWord>(kStripColumns, 0u);
  std::uint32_t stripLength = 0;
};

// Column i (0..255) of the text image: strip column 256 + i.
inline ColumnWord textImage(const TextStrip& strip, int i) {
  return strip.columns[256 + i];
}

// Loads an .ldf file into the glyph table. A file that does not open, or is no regular file,
// leaves the table as it was and returns false. A short file replaces exactly the bytes it
// holds; the rest of the table keeps the previous font (or zeros). Returns true when the file
// opened. `path` is a file name of the program (UTF-8, platform/file.h), as a user gives it to a
// font tool; fonts that a command line names go through fontPath.
bool loadFont(GlyphTable& glyphs, const std::string& path);

// A font as a command line and the font list name it: a bare file name of `folder` in code page
// 1257. Its path as a file name of the program (UTF-8); empty when the name is no bare file name
// (platform::whyNotBareName), so that a script from someone else never reads a file elsewhere.
std::string fontPath(std::string_view name, const std::string& folder = ".");

// What a font named in a command line gives a compile. Missing, Refused (a name that is no bare
// file name; `why` says why) and NotAFile (a folder, FIFO, device ...: never opened) load
// nothing: the compile keeps the glyphs loaded before. Short: fewer than 139 876 bytes, only
// those replace the glyph table, the rest keeps the previous font's glyphs. Long: more than
// that; the rest is never read. Whole: exactly a font.
enum class FontFileState { Missing, Refused, NotAFile, Short, Whole, Long };
struct FontFileCheck {
  FontFileState state = FontFileState::Missing;
  std::uintmax_t size = 0;    // bytes in the file (Short, Whole, Long)
  const char* why = nullptr;  // Refused: the reason, from platform::whyNotBareName
  std::string path;           // the file's path (UTF-8) when the name is a bare one
};
FontFileCheck checkFontFile(std::string_view name);

// The file the glyph table was last loaded from during the current compile. A compile names a
// font on every line and takes each file as it was when first named (as it does pictures), so the
// same file named again is not read again. The compiler clears `valid` at the start of every
// compile: a file changed since the last compile is read afresh.
struct LoadedFontFile {
  bool valid = false;
  std::string path;
};

// Loads the font a command line names (`name`: code page 1257, a bare file name of the current
// folder, as fontPath takes it), unless it is the file recorded in `loaded`. Returns true when
// the table holds that file's glyphs; a refused name loads nothing and returns false.
bool loadFontOnce(GlyphTable& glyphs, LoadedFontFile& loaded, std::string_view name);

// Decodes .ldf bytes over the glyph table: the first min(size, 139 876) bytes replace the bytes
// at the same offsets. Shared by loadFont and the font tools.
void decodeFontBytes(GlyphTable& glyphs, const std::uint8_t* bytes, std::size_t size);

// The 139 876 bytes of an .ldf file for a glyph table.
std::vector<std::uint8_t> encodeFontBytes(const GlyphTable& glyphs);

// Width in columns of the glyph for a byte: w + 1, with w >= 20 counting as 0.
int glyphWidth(const GlyphTable& glyphs, std::uint8_t code);

// Width in columns of a text drawn in `glyphs`, as buildStrip lays it out: its first 4000 bytes
// up to a NUL, a character counted only while it begins below column 49 000.
int textWidth(const GlyphTable& glyphs, std::string_view text);

// Rebuilds the strip from a text of code page 1257 bytes (up to 4000 are looked at). A
// character is copied whole only while it begins below column 49 000; later ones are dropped.
void buildStrip(TextStrip& strip, const GlyphTable& glyphs, std::string_view text);

// Names of the regular files in `folder` whose names end in ".ldf" (any case), as code page 1257
// text (the names a command line gives), sorted by bytes. A file whose name holds a character
// that code page 1257 cannot write is left out: its name as the file system spells it (UTF-8)
// goes to `leftOut` when given. So is a name that is no bare file name (a Windows device name,
// a name ending in a dot): a command line could never load it.
std::vector<std::string> listFonts(const std::string& folder = ".",
                                   std::vector<std::string>* leftOut = nullptr);

}  // namespace nelvik::render
