/*
 * Reads the text font source format into a glyph table, and writes a glyph table back out in that
 * format. Parser makes one pass over the lines and sorts each into a comment, a drawing row, a
 * directive or a 'char' header. Rows collect in a Pending glyph, and finishGlyph checks and stores
 * that glyph when the next header or the end of the text arrives. Directives are accepted only
 * until the first header. formatFontSource picks the height and spacing so that parseFontSource
 * reads its output back to the same glyphs.
 */
#include "fontlib/font_source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/input_file.h"

namespace nelvik::fontlib {
namespace {

// Once the list holds this many errors, error() adds no more and parse() stops reading lines.
constexpr std::size_t kMaxErrors = 50;

std::string_view trimRight(std::string_view s) {
  // Dropping '\r' here is what lets CR LF files read like LF files.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// A hex number of 1..maxDigits digits, or nothing.
std::optional<unsigned long> parseHex(std::string_view digits, std::size_t maxDigits) {
  // The digit limit also keeps value from overflowing: 6 hex digits give at most 0xFFFFFF.
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned long>(d);
  }
  return value;
}

// A small decimal number (0..999) or nothing.
std::optional<int> parseSmall(std::string_view digits) {
  // Three digits cap the value at 999, so the int cannot overflow.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string hexCodePoint(unsigned long cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04lX", cp);
  return buf;
}

// The glyph being read: its header line, byte and rows so far.
struct Pending {
  int line = 0;
  // The field marks a header that was rejected.
  int byte = -1;  // -1 when the header was wrong: its rows are read but not stored
  std::string label;
  std::vector<std::string> rows;
  int firstRowLine = 0;
  int badRowLine = 0;   // first row whose width differs, 0 when none
  bool broken = false;  // a row was already reported: say nothing more about this glyph
};

struct Parser {
  std::string_view fileName;
  FontSource result;
  int height = 0;  // 0: any height 1..12
  int spacing = 1;
  std::array<int, 256> drawnAt{};  // line of the header that drew each byte
  std::optional<Pending> glyph;
  bool glyphSeen = false;  // a 'char' line has come: the directives are over

  // Errors quote the file's text, so control bytes are escaped before they reach a terminal.
  void error(int line, const std::string& what) {
    if (result.errors.size() < kMaxErrors)
      result.errors.push_back(platform::escapeControls(std::string(fileName) + ":" +
                                                       std::to_string(line) + ": " + what));
  }

  // The byte of a header's character, or -1 after reporting what is wrong.
  int headerByte(int line, std::string_view token, std::string& label) {
    // The prefix tests need more than two characters, so a bare "U+" or "0x" falls through to the
    // UTF-8 path and is reported as more than one character.
    label = "'" + std::string(token) + "'";
    if (token.size() > 2 && (token.substr(0, 2) == "U+" || token.substr(0, 2) == "u+")) {
      const std::optional<unsigned long> cp = parseHex(token.substr(2), 6);
      if (!cp || *cp > 0x10FFFF) {
        error(line, "'" + std::string(token) +
                        "' is not a code point (write U+ and 1 to 6 hex "
                        "digits, e.g. U+00C4)");
        return -1;
      }
      label = hexCodePoint(*cp);
      const int byte = platform::unicodeToCp1257(static_cast<char32_t>(*cp));
      if (byte < 0) error(line, label + " has no byte in code page 1257");
      return byte;
    }
    if (token.size() > 2 && (token.substr(0, 2) == "0x" || token.substr(0, 2) == "0X")) {
      const std::optional<unsigned long> byte = parseHex(token.substr(2), 2);
      // A single digit such as "0xC" parses, but the length check asks for exactly two: "0xC4"
      // gives 196.
      if (!byte || token.size() != 4) {
        error(line, "'" + std::string(token) +
                        "' is not a byte (write 0x and 2 hex digits, "
                        "e.g. 0xC4)");
        return -1;
      }
      label = std::string(token);
      return static_cast<int>(*byte);
    }
    bool lossless = false;
    // lossless is false both for invalid UTF-8 and for characters without a cp1257 byte; a valid
    // token like "AB" passes this check and is caught by the size check below.
    const std::string bytes = platform::utf8ToCp1257(token, &lossless);
    if (!lossless) {
      error(line, label + " has no byte in code page 1257 (or is not valid UTF-8)");
      return -1;
    }
    if (bytes.size() != 1) {
      error(line, label +
                      " is more than one character (write one character, U+XXXX or 0xNN; "
                      "the space is U+0020)");
      return -1;
    }
    return static_cast<unsigned char>(bytes[0]);
  }

  // The checks run in order and only the first failure is reported. They run even for a glyph
  // whose header was rejected (byte -1), so errors in its drawing are still found; only the
  // storing is skipped.
  void finishGlyph() {
    if (!glyph) return;
    Pending g = std::move(*glyph);
    glyph.reset();
    if (g.broken) return;
    if (g.rows.empty()) {
      error(g.line, "glyph " + g.label + " has no drawing (rows of '#' and '.' follow its line)");
      return;
    }
    const int rows = static_cast<int>(g.rows.size());
    if (rows > kFontRows) {
      // row() keeps at most 13 rows. This line is twelve lines below the first row, which is the
      // 13th row when the rows follow each other without blank or comment lines.
      error(g.firstRowLine + kFontRows,
            "glyph " + g.label + " has " + std::to_string(rows) + " rows; the board has 12");
      return;
    }
    if (height != 0 && rows != height) {
      error(g.line, "glyph " + g.label + " has " + std::to_string(rows) +
                        " rows; this font's height is " + std::to_string(height));
      return;
    }
    if (g.badRowLine != 0) {
      error(g.badRowLine, "row is not as wide as the first row of glyph " + g.label + " (" +
                              std::to_string(g.rows.front().size()) + " columns)");
      return;
    }
    // Example: a 5-column drawing with spacing 1 is 6 columns wide. The spacing columns stay dark
    // because the record was just zeroed.
    const int width = static_cast<int>(g.rows.front().size()) + spacing;
    if (width > render::kGlyphColumns) {
      error(g.firstRowLine, "glyph " + g.label + " is " + std::to_string(width) +
                                " columns wide with its spacing; at most 20 fit");
      return;
    }
    if (g.byte < 0) return;
    render::GlyphRecord& record = result.glyphs[g.byte];
    record.fill(0);
    for (int i = 0; i < rows; ++i) {
      // Each column is one word with bit n for board row n. Of 3 drawn rows, the first (i = 0)
      // goes to bit 2 and the last to bit 0.
      const int row = rows - 1 - i;  // the last row drawn is the board's row 0
      for (std::size_t c = 0; c < g.rows[i].size(); ++c)
        if (g.rows[i][c] == '#') record[c] |= 1u << row;
    }
    // The width word holds the width minus one, so 6 columns is stored as 5.
    record[render::kGlyphWidthWord] = static_cast<std::uint32_t>(width - 1);
    result.drawn[g.byte] = true;
    ++result.glyphCount;
  }

  void directive(int line, std::string_view keyword, std::string_view rest, int lo, int hi,
                 int& target) {
    if (glyphSeen) {
      error(line, "'" + std::string(keyword) + "' must come before the first glyph");
      return;
    }
    const std::optional<int> value = parseSmall(trimRight(trimLeft(rest)));
    if (!value || *value < lo || *value > hi) {
      error(line, "'" + std::string(keyword) + "' needs a number from " + std::to_string(lo) +
                      " to " + std::to_string(hi));
      return;
    }
    target = *value;
  }

  // The pending glyph is judged before a new one starts, and glyphSeen then turns any later
  // 'height' or 'spacing' line into an error.
  void header(int line, std::string_view rest) {
    finishGlyph();
    glyphSeen = true;
    rest = trimLeft(rest);
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view token = rest.substr(0, end);
    const std::string_view after = end == std::string_view::npos ? "" : trimLeft(rest.substr(end));
    Pending g;
    g.line = line;
    if (token.empty()) {
      error(line, "'char' needs the character it draws (one character, U+XXXX or 0xNN)");
    } else if (!after.empty() && after.front() != ';') {
      error(line, "unexpected text after the character: '" + std::string(after) +
                      "' (a comment starts with ';')");
    } else {
      g.byte = headerByte(line, token, g.label);
      // drawnAt holds line numbers, which start at 1, so 0 means the byte has not been drawn yet.
      // A duplicate keeps its rows pending with byte -1, so they are read but not stored.
      if (g.byte >= 0 && drawnAt[g.byte] != 0) {
        error(line, "glyph " + g.label + " is drawn twice (first at line " +
                        std::to_string(drawnAt[g.byte]) + ")");
        g.byte = -1;
      } else if (g.byte >= 0) {
        drawnAt[g.byte] = line;
      }
    }
    // A glyph with no usable character still needs a name for its error messages.
    if (g.label.empty()) g.label = "at line " + std::to_string(line);
    // The glyph stays pending even when its header failed, so the rows below it are not also
    // reported as rows outside a glyph.
    glyph = std::move(g);
  }

  void row(int line, std::string_view text) {
    if (!glyph) {
      error(line, "a drawing row outside a glyph (start each glyph with 'char X')");
      return;
    }
    if (glyph->rows.empty()) glyph->firstRowLine = line;
    if (!glyph->rows.empty() && text.size() != glyph->rows.front().size() && glyph->badRowLine == 0)
      glyph->badRowLine = line;
    // Rows past the 13th are not stored; one row beyond 12 is enough for finishGlyph to report the
    // count.
    if (glyph->rows.size() <= kFontRows) glyph->rows.emplace_back(text);
  }

  void parse(std::string_view text) {
    // A UTF-8 byte order mark would otherwise make the first line unknown.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark
    int line = 0;
    while (!text.empty() && result.errors.size() < kMaxErrors) {
      ++line;
      const std::size_t nl = text.find('\n');
      std::string_view s = trimRight(text.substr(0, nl));
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      if (s.empty() || s.front() == ';') continue;
      // Because s is not empty here, a line made only of '#' and '.' is always a drawing row.
      if (s.find_first_not_of("#.") == std::string_view::npos) {
        row(line, s);
        continue;
      }
      const std::size_t end = s.find_first_of(" \t");
      const std::string_view keyword = s.substr(0, end);
      const std::string_view rest = end == std::string_view::npos ? "" : s.substr(end);
      if (keyword == "char") {
        header(line, rest);
      } else if (keyword == "height") {
        directive(line, keyword, rest, 1, kFontRows, height);
      } else if (keyword == "spacing") {
        directive(line, keyword, rest, 0, render::kGlyphColumns - 1, spacing);
      } else if (glyph && s.find_first_of("#.") == 0) {
        const std::size_t bad = s.find_first_not_of("#.");
        glyph->broken = true;
        error(line, "unexpected '" + std::string(s.substr(bad, 1)) +
                        "' in a drawing row (use '#' for a lit LED and '.' for a dark one)");
      } else {
        error(line, "unknown line '" + std::string(s.substr(0, 40)) +
                        "' (expected 'char X', a drawing row, 'height N', 'spacing N' or a "
                        "';' comment)");
      }
    }
    finishGlyph();
    // The "no glyph" error is added only when nothing else was reported, and it names the last
    // line read.
    if (result.errors.empty() && result.glyphCount == 0) error(line, "the font draws no glyph");
  }
};

// Every token made here reads back through headerByte to the same byte. Printable ASCII is written
// as itself. Control bytes, 0x7F and bytes without a Unicode character are written as 0xNN. The
// space, no-break space and soft hyphen are written as U+ so they stay visible.
std::string glyphToken(int byte) {
  const char32_t cp = platform::cp1257ToUnicode(static_cast<unsigned char>(byte));
  char buf[16];
  if (byte > 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  if (cp == 0xFFFD || byte < 0x20 || byte == 0x7F) {
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(byte));
    return buf;
  }
  // Letters and signs print as themselves; blanks and invisible ones by their code point.
  if (cp == 0x20 || cp == 0xA0 || cp == 0xAD) return hexCodePoint(cp);
  return platform::cp1257ToUtf8(std::string(1, static_cast<char>(byte)));
}

}  // namespace

FontSource parseFontSource(std::string_view text, std::string_view fileName) {
  Parser parser;
  parser.fileName = fileName;
  parser.parse(text);
  return std::move(parser.result);
}

FontSource readFontSource(const std::string& path) {
  const platform::InputFile file = platform::readInputFile(path, kMaxFontSourceBytes);
  if (file.failure != platform::InputFailure::None) {
    FontSource result;
    result.errors.push_back(
        platform::escapeControls(platform::describeInputFailure(path, file, "font source")));
    return result;
  }
  return parseFontSource(file.bytes, path);
}

std::string formatFontSource(const render::GlyphTable& glyphs, std::string_view comment) {
  std::vector<int> bytes;
  // height grows until no lit bit lies at or above it: a column with bit 5 lit raises it to 6. It
  // starts at 1, so blank glyphs still get one row.
  int height = 1;
  bool spaced = true;
  for (int b = 0; b < 256; ++b) {
    const int width = render::glyphWidth(glyphs, static_cast<std::uint8_t>(b));
    bool lit = false;
    for (int c = 0; c < width; ++c) {
      // Only the low 12 bits are drawn, so any higher bits in a word are ignored here.
      const std::uint32_t column = glyphs[b][c] & ((1u << kFontRows) - 1);
      lit = lit || column != 0;
      while (column >> height) ++height;
    }
    // A dark glyph one column wide looks the same as an undrawn byte, so it is left out.
    if (!lit && width <= 1) continue;
    bytes.push_back(b);
    // "spacing 1" is used only if every glyph kept is at least 2 columns wide and ends in a dark
    // column, because that column is dropped from every drawing.
    if (width < 2 || (glyphs[b][width - 1] & ((1u << kFontRows) - 1)) != 0) spaced = false;
  }
  // A table with nothing drawn still needs one glyph for its source to build: a blank space one
  // column wide, which is what an undrawn byte is anyway.
  if (bytes.empty()) {
    bytes.push_back(' ');
    spaced = false;
  }
  std::string out;
  std::string_view rest = comment;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    out += "; ";
    out += rest.substr(0, nl);
    out += '\n';
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  // With spacing 1, a 6-column glyph is drawn as 5 columns and reads back as 5 + 1 = 6.
  out += "height " + std::to_string(height) + "\nspacing " + (spaced ? "1" : "0") + "\n";
  for (int b : bytes) {
    out += "\nchar " + glyphToken(b) + "\n";
    const int width = render::glyphWidth(glyphs, static_cast<std::uint8_t>(b)) - (spaced ? 1 : 0);
    // Rows are written from the top (height-1) down to row 0, which matches the parser's rule that
    // the last row drawn is row 0.
    for (int row = height - 1; row >= 0; --row) {
      for (int c = 0; c < width; ++c) out += (glyphs[b][c] >> row) & 1u ? '#' : '.';
      out += '\n';
    }
  }
  return out;
}

platform::Result writeFontFile(const render::GlyphTable& glyphs, const std::string& path) {
  return platform::replaceFile(path, render::encodeFontBytes(glyphs));
}

}  // namespace nelvik::fontlib
