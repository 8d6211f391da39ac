/*
 * Turns BDF text into an LED glyph table in two passes. Reader::read walks the file line by line:
 * bitmapRow decodes each hex row of a glyph, and keep files each finished glyph under its code
 * page 1257 byte. Reader::place then fixes the baseline and packs each kept glyph into its board
 * record, noting clipped glyphs and missing bytes. parseBdf runs place only when read succeeded,
 * and fail keeps just the first error. readBdf adds the file read with its size limit.
 */
#include "tools/bdf_import.h"
#include "tools/font_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "script/codepage.h"
#include "script/input_file.h"

namespace nelvik::tools {
namespace {

constexpr int kBoardRows = 12;
// The width word of a record counts the spacing column, so the lit part may use one column fewer
// than a glyph holds.
constexpr int kMaxInk = render::kGlyphColumns - 1;  // one column is left for the spacing
constexpr long kMaxBox = 1024;  // larger bounding boxes are refused, not allocated

// Splits on spaces, tabs and carriage returns, so files with CRLF line ends read the same; a blank
// line gives no words.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// A whole number of a BDF field: nothing when it is not one, OutOfRange when it is one with
// more digits than any field may hold (a BBX is at most 1024, an ENCODING at most 0x10FFFF).
enum class Number { Ok, NotANumber, OutOfRange };
constexpr int kMaxDigits = 9;

// Leading zeros are dropped before the digit count, so "0000000012" is accepted; nine digits
// always fit in a long.
Number toInt(std::string_view s, long& value) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return Number::NotANumber;
  for (char c : s)
    if (c < '0' || c > '9') return Number::NotANumber;
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  if (s.size() > kMaxDigits) return Number::OutOfRange;
  value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  if (negative) value = -value;
  return Number::Ok;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One glyph as read: its box and its pixels, row 0 of `rows` at the top.
struct BdfGlyph {
  int line = 0;
  long encoding = -1;
  long advance = -1;  // DWIDTH x, -1 when not given
  long width = 0, height = 0, xoff = 0, yoff = 0;
  bool hasBox = false;
  std::vector<std::vector<bool>> rows;
};

struct Reader {
  std::string_view fileName;
  BdfImport result;
  // keep leaves a byte's slot alone once it is filled, so a later glyph with the same byte is
  // dropped.
  std::array<std::optional<BdfGlyph>, 256> byByte;  // the glyph for each byte, first one wins
  std::optional<long> descent;
  long boxYoff = 0;
  bool hasBox = false;

  // The first problem only. It may quote bytes of the file, so control bytes are escaped.
  bool fail(int line, const std::string& what) {
    // Later failures keep the first message; returning false lets callers write `return
    // fail(...)`.
    if (result.error.empty())
      result.error =
          script::escapeControls(std::string(fileName) + ":" + std::to_string(line) + ": " + what);
    return false;
  }

  // Numbers after a keyword: exactly `count` of them.
  bool numbers(int line, const std::vector<std::string_view>& w, std::size_t count,
               std::array<long, 4>& out) {
    // Too few numbers is an error; extra words after them are ignored.
    if (w.size() < count + 1)
      return fail(line, std::string(w[0]) + " needs " + std::to_string(count) + " numbers");
    for (std::size_t k = 0; k < count; ++k) {
      switch (toInt(w[k + 1], out[k])) {
        case Number::Ok:
          break;
        case Number::NotANumber:
          return fail(
              line, std::string(w[0]) + ": '" + std::string(w[k + 1]) + "' is not a whole number");
        case Number::OutOfRange:
          return fail(line, std::string(w[0]) + ": " + std::string(w[k + 1]) +
                                " is out of range (at most 9 digits)");
      }
    }
    return true;
  }

  bool read(std::string_view text) {
    int line = 0;
    bool started = false, ended = false;
    bool inProperties = false;
    std::optional<BdfGlyph> glyph;
    // -1 before the glyph's BITMAP, the rows still to read after it, and 0 once they are all read;
    // ENDCHAR needs >= 0, and BBX is refused once it is >= 0.
    int bitmapRowsLeft = -1;  // >= 0 while reading BITMAP rows
    while (!text.empty() && !ended) {
      ++line;
      const std::size_t nl = text.find('\n');
      const std::string_view raw = text.substr(0, nl);
      // The last line may lack a newline; then the rest of the text is used up.
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      const std::vector<std::string_view> w = words(raw);
      // Blank lines are skipped before the row count below, so they never count as bitmap rows.
      if (w.empty()) continue;
      if (!started) {
        if (w[0] != "STARTFONT") return fail(line, "not a BDF font (it must begin with STARTFONT)");
        started = true;
        continue;
      }
      std::array<long, 4> n{};
      // While rows are due, every non-blank line is taken as hex, even a keyword; only its first
      // word is read.
      if (bitmapRowsLeft > 0) {
        if (!bitmapRow(line, w[0], *glyph)) return false;
        --bitmapRowsLeft;
        continue;
      }
      if (inProperties) {
        if (w[0] == "ENDPROPERTIES") {
          inProperties = false;
        } else if (w[0] == "STARTCHAR" || w[0] == "ENDFONT") {
          return fail(line, std::string(w[0]) + " inside the properties (ENDPROPERTIES missing)");
        } else if (w[0] == "FONT_DESCENT") {
          if (!numbers(line, w, 1, n)) return false;
          descent = n[0];
        } else if (w[0] == "CHARSET_REGISTRY" && w.size() > 1) {
          std::string registry(w[1]);
          std::erase(registry, '"');
          for (char& c : registry)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          if (registry != "ISO10646" && registry != "ISO8859")
            result.note = "the font's character set is " + registry +
                          "; its ENCODING numbers were read as Unicode code points";
        }
        continue;
      }
      const std::string_view key = w[0];
      if (glyph) {
        if (key == "ENCODING") {
          if (!numbers(line, w, 1, n)) return false;
          glyph->encoding = n[0];
        } else if (key == "DWIDTH") {
          if (!numbers(line, w, 1, n)) return false;
          glyph->advance = n[0];
        } else if (key == "BBX") {
          if (bitmapRowsLeft >= 0) return fail(line, "BBX after the glyph's BITMAP");
          if (!numbers(line, w, 4, n)) return false;
          // The size is checked before BITMAP allocates rows, so a huge BBX never reaches memory.
          if (n[0] < 0 || n[1] < 0 || n[0] > kMaxBox || n[1] > kMaxBox)
            return fail(line, "BBX " + std::to_string(n[0]) + " x " + std::to_string(n[1]) +
                                  " is not a glyph size (0..1024 pixels each way)");
          if (n[2] < -kMaxBox || n[2] > kMaxBox || n[3] < -kMaxBox || n[3] > kMaxBox)
            return fail(line, "BBX offsets out of range (-1024..1024)");
          glyph->width = n[0], glyph->height = n[1], glyph->xoff = n[2], glyph->yoff = n[3];
          glyph->hasBox = true;
        } else if (key == "BITMAP") {
          if (!glyph->hasBox) return fail(line, "BITMAP before the glyph's BBX");
          glyph->rows.clear();
          // A height of 0 reads no rows and leaves the counter at 0, so ENDCHAR may follow at
          // once.
          bitmapRowsLeft = static_cast<int>(glyph->height);
        } else if (key == "ENDCHAR") {
          if (bitmapRowsLeft < 0) return fail(line, "ENDCHAR of a glyph without BITMAP");
          bitmapRowsLeft = -1;
          keep(std::move(*glyph));
          glyph.reset();
        } else if (key == "STARTCHAR" || key == "ENDFONT") {
          return fail(line, std::string(key) + " inside the glyph that begins at line " +
                                std::to_string(glyph->line) + " (ENDCHAR missing)");
        }
        // Other glyph keywords (SWIDTH, VVECTOR ...) do not matter on the board.
        continue;
      }
      if (key == "FONTBOUNDINGBOX") {
        if (!numbers(line, w, 4, n)) return false;
        boxYoff = n[3];
        hasBox = true;
      } else if (key == "STARTPROPERTIES") {
        inProperties = true;
      } else if (key == "STARTCHAR") {
        glyph.emplace();
        glyph->line = line;
      } else if (key == "ENDFONT") {
        ended = true;
      } else if (key == "BITMAP" || key == "ENDCHAR" || key == "BBX" || key == "ENCODING") {
        return fail(line, std::string(key) + " outside a glyph (STARTCHAR missing)");
      }
    }
    if (!started) return fail(std::max(line, 1), "not a BDF font (the file is empty)");
    if (inProperties) return fail(line, "the file ends inside the properties");
    if (bitmapRowsLeft > 0) return fail(line, "the file ends inside a glyph's BITMAP");
    if (glyph)
      return fail(line, "the file ends inside the glyph that begins at line " +
                            std::to_string(glyph->line));
    if (!ended) return fail(line, "the file ends before ENDFONT");
    return true;
  }

  bool bitmapRow(int line, std::string_view hex, BdfGlyph& glyph) {
    // Rows are padded to whole bytes: width 9 needs 2 bytes, that is 4 hex digits.
    const std::size_t bytes = static_cast<std::size_t>((glyph.width + 7) / 8);
    if (hex.size() < 2 * bytes)
      return fail(line, "bitmap row '" + std::string(hex.substr(0, 40)) + "' is shorter than " +
                            std::to_string(glyph.width) + " pixels");
    std::vector<bool> row(static_cast<std::size_t>(glyph.width));
    // The whole token is checked, padding digits included, though only the first width/4 rounded
    // up are used.
    for (std::size_t k = 0; k < hex.size(); ++k)
      if (hexDigit(hex[k]) < 0)
        return fail(line, "bitmap row '" + std::string(hex.substr(0, 40)) +
                              "' holds something other than hex digits");
    for (long x = 0; x < glyph.width; ++x) {
      const int digit = hexDigit(hex[static_cast<std::size_t>(x / 4)]);
      // Bits run from the high bit of each digit: "A0" at width 3 gives digit A = 1010, so pixels
      // 1, 0, 1.
      row[static_cast<std::size_t>(x)] = (digit >> (3 - x % 4)) & 1;
    }
    glyph.rows.push_back(std::move(row));
    return true;
  }

  void keep(BdfGlyph glyph) {
    // Glyphs with no ENCODING (-1), beyond U+10FFFF or with no code page byte are dropped without
    // an error.
    if (glyph.encoding < 0 || glyph.encoding > 0x10FFFF) return;
    const int byte = script::unicodeToCp1257(static_cast<char32_t>(glyph.encoding));
    if (byte < 0 || byByte[byte]) return;
    byByte[byte] = std::move(glyph);
  }

  void place() {
    // FONT_DESCENT wins; otherwise the depth of a negative font box offset. FONTBOUNDINGBOX 8 16 0
    // -4 with no FONT_DESCENT gives baseline row 4, clamped to 0..11.
    long depth = descent.value_or(hasBox && boxYoff < 0 ? -boxYoff : 0);
    result.baselineRow = static_cast<int>(std::clamp(depth, 0L, long{kBoardRows - 1}));
    for (int byte = 0; byte < 256; ++byte) {
      if (!byByte[byte]) continue;
      const BdfGlyph& g = *byByte[byte];
      render::GlyphRecord& record = result.glyphs[byte];
      // The narrowest columns holding a lit pixel in any row; hi stays -1 for a glyph without ink.
      long lo = g.width, hi = -1;  // columns with a lit pixel
      for (const auto& row : g.rows)
        for (long x = 0; x < g.width; ++x)
          if (row[static_cast<std::size_t>(x)]) lo = std::min(lo, x), hi = std::max(hi, x);
      ++result.glyphCount;
      if (hi < 0) {  // a blank: as wide as the font advances for it
        // DWIDTH 6 stores width word 5; with no DWIDTH the box width plus one stands in, clamped
        // to at least one column.
        const long advance = g.advance >= 0 ? g.advance : g.width + 1;
        record[render::kGlyphWidthWord] =
            static_cast<std::uint32_t>(std::clamp(advance, 1L, long{render::kGlyphColumns}) - 1);
        continue;
      }
      long ink = hi - lo + 1;
      std::string problems;
      if (ink > kMaxInk) {
        problems = std::to_string(ink) + " columns wide, cut to 19 and the spacing column";
        ink = kMaxInk;
      }
      long top = -1000000, bottom = 1000000;
      for (long i = 0; i < g.height; ++i) {
        // The bottom bitmap row sits at baseline + yoff. Baseline 2, height 10, yoff -2: row i = 9
        // lands on board row 0 and row i = 0 on row 9.
        const long boardRow = result.baselineRow + g.yoff + (g.height - 1 - i);
        const auto& row = g.rows[static_cast<std::size_t>(i)];
        for (long x = lo; x <= hi; ++x) {
          if (!row[static_cast<std::size_t>(x)]) continue;
          top = std::max(top, boardRow);
          bottom = std::min(bottom, boardRow);
          // top and bottom are taken before the clip, so the report gives the full lit range even
          // for pixels that are dropped.
          if (boardRow < 0 || boardRow >= kBoardRows || x - lo >= ink) continue;
          // Each record word is one column, bit n lighting board row n, counted from the lit
          // column lo.
          record[static_cast<std::size_t>(x - lo)] |= 1u << boardRow;
        }
      }
      if (top >= kBoardRows || bottom < 0) {
        if (!problems.empty()) problems += "; ";
        problems += "lit rows " + std::to_string(bottom) + ".." + std::to_string(top) +
                    ", clipped to the board's rows 0..11";
      }
      // Storing ink alone counts the spacing column and subtracts one, which is the same number.
      record[render::kGlyphWidthWord] = static_cast<std::uint32_t>(ink);  // ink + spacing - 1
      if (!problems.empty()) result.clipped.push_back(describeByte(byte) + ": " + problems);
    }
    // Only printable bytes are checked: 0x7F and bytes without a Unicode mapping are never counted
    // as missing.
    for (int byte = 0x20; byte < 256; ++byte) {
      if (byte == 0x7F || script::cp1257ToUnicode(static_cast<unsigned char>(byte)) == 0xFFFD)
        continue;
      if (!byByte[byte]) result.missing.push_back(byte);
    }
  }
};

}  // namespace

BdfImport parseBdf(std::string_view text, std::string_view fileName) {
  Reader reader;
  reader.fileName = fileName;
  if (reader.read(text)) {
    reader.place();
  } else {
    // A failed read leaves glyphs partly filled, so the table is emptied; only error then matters.
    reader.result.glyphs = {};
  }
  return std::move(reader.result);
}

BdfImport readBdf(const std::string& path) {
  // A missing, unreadable, non-regular or too-large file becomes the error, escaped like parse
  // errors.
  const script::InputFile file = script::readInputFile(path, kMaxBdfBytes);
  if (file.failure != script::InputFailure::None) {
    BdfImport failed;
    failed.error = script::escapeControls(script::describeInputFailure(path, file, "BDF font"));
    return failed;
  }
  return parseBdf(file.bytes, path);
}

std::string formatBdfReport(const BdfImport& import) {
  std::string out = "baseline on row " + std::to_string(import.baselineRow) + ", " +
                    std::to_string(import.glyphCount) + " glyphs imported\n";
  if (!import.note.empty()) out += "note: " + import.note + "\n";
  for (const std::string& c : import.clipped) out += "clipped: " + c + "\n";
  if (!import.missing.empty()) {
    out += "no glyph for " + std::to_string(import.missing.size()) + " characters:";
    for (std::size_t k = 0; k < import.missing.size(); ++k)
      out += (k % 6 == 0 ? "\n  " : "  ") + describeByte(import.missing[k]);
    out += "\n";
  }
  return out;
}

}  // namespace nelvik::tools
