// The font tools: font sources, the font import, the shipped fonts and `nelvik-cli font`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fontlib/font_import.h"
#include "fontlib/font_source.h"
#include "platform/codepage.h"
#include "render/led_font.h"
#include "tests/temp_dir.h"

namespace nelvik::fontlib {
namespace {

namespace fs = std::filesystem;
using render::GlyphTable;

struct TempDir : testing::TempDir {
  TempDir() : testing::TempDir("nelvik-font-tools") {}
};

using testing::readFile;
using testing::writeFile;

// The byte of code page 1257 for a UTF-8 character.
std::uint8_t cp(const char* utf8) {
  const std::string bytes = platform::utf8ToCp1257(utf8);
  EXPECT_EQ(bytes.size(), 1u) << utf8;
  return static_cast<std::uint8_t>(bytes[0]);
}

TEST(FontSource, ReportsEachMistakeWithItsLine) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"#.#\n", 1, "outside a glyph"},
      {"char A\n##\n###\n", 3, "not as wide"},
      {"char A\n#x#\n", 2, "unexpected 'x'"},
      {"char A\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n", 14, "13 rows"},
      {"height 3\nchar A\n##\n", 2, "height is 3"},
      {"char A\n....................\n", 2, "21 columns"},
      {"spacing 0\nchar A\n.....................\n", 3, "21 columns"},
      {"char A\n#\nchar U+0041\n#\n", 3, "drawn twice (first at line 1)"},
      {"char \xC3\xA7\n#\n", 1, "no byte in code page 1257"},  // c with cedilla
      {"char U+4E00\n#\n", 1, "U+4E00 has no byte"},
      {"char U+XYZ\n#\n", 1, "not a code point"},
      {"char 0x1\n#\n", 1, "not a byte"},
      {"char AB\n#\n", 1, "more than one character"},
      {"char A B\n#\n", 1, "unexpected text after the character"},
      {"char\n#\n", 1, "needs the character"},
      {"char A\nchar B\n#\n", 1, "has no drawing"},
      {"char A\n#\nspacing 0\n", 3, "before the first glyph"},
      {"height 13\n", 1, "from 1 to 12"},
      {"spacing x\n", 1, "from 0 to 19"},
      {"hello\n", 1, "unknown line"},
      {"; only a comment\n", 1, "draws no glyph"},
  };
  for (const auto& [text, line, says] : cases) {
    const FontSource font = parseFontSource(text, "t.font");
    ASSERT_FALSE(font.errors.empty()) << text;
    const std::string& e = font.errors.front();
    EXPECT_EQ(e.rfind("t.font:" + std::to_string(line) + ": ", 0), 0u) << text << " -> " << e;
    EXPECT_NE(e.find(says), std::string::npos) << text << " -> " << e;
  }
}

// The last row drawn is row 0; the character may be written three ways; the spacing column is
// added at the right.
TEST(FontSource, DrawsRowsFromTheBottomUp) {
  for (const char* header : {"char \xC3\x84", "char U+00C4 ; A with dots", "char 0xC4"}) {
    const std::string text =
        std::string("; comment\r\nspacing 1\r\n") + header + "\r\n.#.\r\n#.#\r\n";
    const FontSource font = parseFontSource(text, "t.font");
    ASSERT_TRUE(font.errors.empty()) << header << ": " << font.errors.front();
    const render::GlyphRecord& g = font.glyphs[0xC4];
    EXPECT_EQ(g[0], 0b01u) << header;
    EXPECT_EQ(g[1], 0b10u) << header;
    EXPECT_EQ(g[2], 0b01u) << header;
    EXPECT_EQ(g[3], 0u) << header;  // the spacing column
    EXPECT_EQ(g[render::kGlyphWidthWord], 3u) << header;
    EXPECT_EQ(font.glyphCount, 1);
  }
  const FontSource blank = parseFontSource("spacing 0\nchar U+0020\n...\n", "t.font");
  ASSERT_TRUE(blank.errors.empty());
  EXPECT_EQ(render::glyphWidth(blank.glyphs, ' '), 3);
}

// Small sources that must come back unchanged through the source writer, among them fonts
// whose only drawings are blank and one column wide (the same as no drawing at all).
TEST(FontSource, SmallSourcesRoundTrip) {
  for (const char* source : {
           "spacing 0\nchar U\n.\n",
           "spacing 0\nchar U\n.\r",
           "char A\n#\n",
           "spacing 0\nchar x\n..\nchar y\n#.\n",
       }) {
    const FontSource font = parseFontSource(source, "t.font");
    ASSERT_TRUE(font.errors.empty()) << source << font.errors.front();
    const FontSource again = parseFontSource(formatFontSource(font.glyphs, ""), "again.font");
    ASSERT_TRUE(again.errors.empty()) << source << again.errors.front();
    EXPECT_EQ(again.glyphs, font.glyphs) << source;
  }
}

std::string sourcePath(const char* name) {
  return std::string(NELVIK_SOURCE_DIR) + "/fonts/" + name;
}

// Writing a glyph table as a source and reading it back gives the same table; the build turns
// the shipped sources into exactly the .ldf files the tests find in the font folder.
TEST(FontSource, FormatAndBuildRoundTrip) {
  TempDir dir;
  for (const char* name : {"nelvik7", "nelvik12"}) {
    const FontSource font = readFontSource(sourcePath((std::string(name) + ".font").c_str()));
    ASSERT_TRUE(font.errors.empty()) << font.errors.front();
    const std::string text = formatFontSource(font.glyphs, "round trip\nof " + std::string(name));
    EXPECT_EQ(text.rfind("; round trip\n; of ", 0), 0u);
    const FontSource again = parseFontSource(text, "again.font");
    ASSERT_TRUE(again.errors.empty()) << again.errors.front();
    EXPECT_EQ(again.glyphs, font.glyphs) << name;

    const fs::path ldf = dir.path / "out.ldf";
    ASSERT_TRUE(writeFontFile(font.glyphs, ldf.string()).ok());
    EXPECT_EQ(fs::file_size(ldf), render::kFontFileBytes);
    GlyphTable loaded{};
    ASSERT_TRUE(render::loadFont(loaded, ldf.string()));
    EXPECT_EQ(loaded, font.glyphs) << name;
    GlyphTable built{};
    ASSERT_TRUE(render::loadFont(built, std::string(NELVIK_FONT_DIR) + "/" + name + ".ldf"));
    EXPECT_EQ(built, font.glyphs) << name;
  }
}

// Every shipped font draws printable ASCII and the Estonian letters, each with a lit LED (the
// space excepted), ending in a dark column so that letters stand apart, and within 12 rows.
TEST(ShippedFonts, CoverTheRequiredCharacters) {
  std::vector<std::uint8_t> required;
  for (int c = 32; c < 127; ++c) required.push_back(static_cast<std::uint8_t>(c));
  for (const char* e : {"Ä", "ä", "Õ", "õ", "Ö", "ö", "Ü", "ü", "Š", "š", "Ž", "ž"})
    required.push_back(cp(e));
  for (const char* name : {"nelvik7.ldf", "nelvik12.ldf"}) {
    GlyphTable glyphs{};
    ASSERT_TRUE(render::loadFont(glyphs, std::string(NELVIK_FONT_DIR) + "/" + name)) << name;
    for (std::uint8_t code : required) {
      const int width = render::glyphWidth(glyphs, code);
      EXPECT_GE(glyphs[code][render::kGlyphWidthWord], 1u) << name << " byte " << int{code};
      std::uint32_t lit = 0;
      for (int c = 0; c < width; ++c) lit |= glyphs[code][c];
      EXPECT_EQ(lit & ~0xFFFu, 0u) << name << " byte " << int{code};
      EXPECT_EQ(lit != 0, code != ' ') << name << " byte " << int{code};
      EXPECT_EQ(glyphs[code][width - 1], 0u) << name << " byte " << int{code};
    }
    EXPECT_GE(render::glyphWidth(glyphs, ' '), 3) << name;
    // Marked letters differ from their plain ones.
    EXPECT_NE(glyphs[cp("Õ")], glyphs['O']) << name;
    EXPECT_NE(glyphs[cp("Õ")], glyphs[cp("Ö")]) << name;
    EXPECT_NE(glyphs[cp("š")], glyphs['s']) << name;
  }
}

std::uint32_t column(const GlyphTable& g, std::uint8_t code, int c) {
  return g[code][c];
}

// Fonts of the Debian packages that scripts/deps.sh installs for the tests.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const std::string kTerminus = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";
std::string x11(const std::string& name) {
  return "/usr/share/fonts/X11/misc/" + name + ".pcf.gz";
}

bool has(const std::vector<int>& bytes, int byte) {
  return std::find(bytes.begin(), bytes.end(), byte) != bytes.end();
}

// A BDF font drawn from a glyph table, each glyph a box 12 rows tall standing on `baseline`:
// the same font in a second format, for the import to read back. `descent` is the FONT_DESCENT
// it declares (a font may understate it).
std::string bdfOf(const GlyphTable& g, int baseline, int descent) {
  std::string out =
      "STARTFONT 2.1\nFONT -test-drawn-medium-r-normal--12-120-75-75-c-60-iso10646-1\n"
      "SIZE 12 72 72\nFONTBOUNDINGBOX 20 12 0 -" +
      std::to_string(baseline) + "\nSTARTPROPERTIES 3\nFONT_ASCENT " +
      std::to_string(12 - descent) + "\nFONT_DESCENT " + std::to_string(descent) +
      "\nCHARSET_REGISTRY \"ISO10646\"\nENDPROPERTIES\n";
  std::string glyphs;
  int count = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const int width = render::glyphWidth(g, static_cast<std::uint8_t>(byte));
    const char32_t u = platform::cp1257ToUnicode(static_cast<unsigned char>(byte));
    if (u == 0xFFFD || g[byte] == render::GlyphRecord{}) continue;
    ++count;
    glyphs += "STARTCHAR g" + std::to_string(byte) + "\nENCODING " + std::to_string(u) +
              "\nDWIDTH " + std::to_string(width) + " 0\nBBX " + std::to_string(width) + " 12 0 -" +
              std::to_string(baseline) + "\nBITMAP\n";
    for (int row = 11; row >= 0; --row) {
      std::uint32_t bits = 0;
      for (int c = 0; c < width; ++c) bits |= ((g[byte][c] >> row) & 1u) << (23 - c);
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(bits));
      glyphs += std::string(hex) + "\n";
    }
    glyphs += "ENDCHAR\n";
  }
  return out + "CHARS " + std::to_string(count) + "\n" + glyphs + "ENDFONT\n";
}

// The X11 misc-fixed fonts import from their installed PCF (gzip-compressed) exactly as the BDF
// form of the same fonts imported before: glyphs, baseline and spacing.
TEST(FontImport, X11FontsImportAsBefore) {
  for (const char* name : {"6x12", "5x8", "6x10"}) {
    const FontSource want =
        readFontSource(std::string(NELVIK_TEST_DATA) + "/x11/" + name + ".font");
    ASSERT_TRUE(want.errors.empty()) << want.errors.front();
    const FontImport font = importFontFile(x11(name));
    ASSERT_TRUE(font.ok()) << font.error;
    EXPECT_TRUE(font.fromStrike) << name;
    EXPECT_TRUE(font.missing.empty()) << name;
    EXPECT_TRUE(font.clipped.empty()) << name;
    for (int byte = 0; byte < 256; ++byte)
      EXPECT_EQ(font.glyphs[byte], want.glyphs[byte]) << name << " byte " << byte;
  }
}

// Every kind of font file draws the Estonian text whole: every letter present, nothing of it
// clipped, the descenders below the baseline and the accents of the capitals above the plain
// capitals, all within rows 0..11.
TEST(FontImport, EveryKindDrawsTheEstonianText) {
  const std::string text = platform::utf8ToCp1257("Tere! ÕÄÖÜŠŽ õäöüšž gjpqy");
  TempDir dir;
  const FontImport fixed = importFontFile(x11("6x12"));
  ASSERT_TRUE(fixed.ok()) << fixed.error;
  writeFile(dir.path / "drawn.bdf", bdfOf(fixed.glyphs, fixed.baselineRow, fixed.baselineRow));
  // A font that says its glyphs reach no row below the baseline: its descenders still do.
  writeFile(dir.path / "no-descent.bdf", bdfOf(fixed.glyphs, fixed.baselineRow, 0));
  struct Case {
    std::string path;
    bool strike;
  } cases[] = {{kDejaVu, false},
               {kNimbus, false},
               {kTerminus, true},
               {x11("6x12"), true},
               {(dir.path / "drawn.bdf").string(), true},
               {(dir.path / "no-descent.bdf").string(), true}};
  for (const auto& [path, strike] : cases) {
    const FontImport font = importFontFile(path);
    ASSERT_TRUE(font.ok()) << path << ": " << font.error;
    EXPECT_EQ(font.fromStrike, strike) << path;
    EXPECT_LE(font.pixelSize, 12) << path;
    const GlyphTable& g = font.glyphs;
    auto rows = [&](std::uint8_t code) {  // lowest and highest lit row
      std::uint32_t lit = 0;
      for (int c = 0; c < render::glyphWidth(g, code); ++c) lit |= g[code][c];
      int low = 32, high = -1;
      for (int r = 0; r < 32; ++r)
        if ((lit >> r) & 1) low = std::min(low, r), high = std::max(high, r);
      return std::pair(low, high);
    };
    for (unsigned char c : text) {
      EXPECT_FALSE(has(font.missing, c)) << path << " " << describeByte(c);
      for (const ClippedGlyph& clip : font.clipped)
        EXPECT_NE(clip.byte, c) << path << " " << describeByte(c);
      if (c == ' ') continue;
      const auto [low, high] = rows(c);
      EXPECT_LE(low, high) << path << " " << describeByte(c) << " draws nothing";
      EXPECT_LE(high, 11) << path;
      EXPECT_EQ(g[c][render::glyphWidth(g, c) - 1], 0u) << path << " spacing column";
    }
    for (const char* d : {"g", "j", "p", "q", "y"})
      EXPECT_LT(rows(cp(d)).first, rows('e').first) << path << " " << d;
    EXPECT_GT(rows(cp("Õ")).second, rows('O').second) << path;
    EXPECT_GT(rows(cp("Ž")).second, rows('Z').second) << path;
    EXPECT_EQ(rows('e').first, font.baselineRow) << path;
  }
  // The drawn BDFs are the PCF's glyph table again.
  EXPECT_EQ(importFontFile((dir.path / "drawn.bdf").string()).glyphs, fixed.glyphs);
  EXPECT_EQ(importFontFile((dir.path / "no-descent.bdf").string()).glyphs, fixed.glyphs);
}

// A size asked for: a strike of that pixel size, or the outlines at it (with what no longer
// fits reported); a bitmap font without it names the sizes it has.
TEST(FontImport, SizeAndFace) {
  const FontImport automatic = importFontFile(kDejaVu);
  ASSERT_TRUE(automatic.ok()) << automatic.error;
  EXPECT_EQ(automatic.pixelSize, 9);  // ascent 10 + descent 3 at 10 pixels is 13 rows
  EXPECT_TRUE(automatic.clipped.empty()) << formatImportReport(automatic);

  const FontImport large = importFontFile(kDejaVu, {16, 0});
  ASSERT_TRUE(large.ok()) << large.error;
  EXPECT_EQ(large.pixelSize, 16);
  EXPECT_FALSE(large.clipped.empty());
  EXPECT_NE(formatImportReport(large).find("clipped to the board's rows 0..11"), std::string::npos);

  const FontImport strike = importFontFile(kTerminus, {14, 0});
  ASSERT_TRUE(strike.ok()) << strike.error;
  EXPECT_TRUE(strike.fromStrike);
  EXPECT_EQ(strike.pixelSize, 14);

  struct Case {
    std::string path;
    FontImportOptions options;
    FontImportFailure failure;
    const char* says;
  } cases[] = {
      {kTerminus,
       {13, 0},
       FontImportFailure::NoSuchSize,
       "no bitmap strike of 13 pixels (it has 12, 14,"},
      {kDejaVu, {0, 1}, FontImportFailure::NoSuchFace, "holds 1 face, no face 1"},
      {x11("6x12"), {300, 0}, FontImportFailure::NoSuchSize, "1..255"},
  };
  for (const auto& [path, options, failure, says] : cases) {
    const FontImport font = importFontFile(path, options);
    EXPECT_EQ(font.failure, failure) << path;
    EXPECT_NE(font.error.find(says), std::string::npos) << font.error;
    EXPECT_EQ(font.glyphs, GlyphTable{});
  }
}

// An outline font whose metrics claim almost no height (ascent 10 units of 2048, no descent)
// would be drawn at the largest automatic size; its letters decide instead: the largest size at
// which they all fit on the board's 12 rows, so one pixel more cuts a letter.
TEST(FontImport, MetricsThatUnderstateTheFontGiveTheLargestSizeWhoseLettersFit) {
  std::string bytes = readFile(kDejaVu);
  ASSERT_GT(bytes.size(), 12u);
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8 |
           static_cast<unsigned char>(bytes[at + 1]);
  };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  auto put16 = [&](std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
  };
  for (unsigned i = 0; i < u16(4); ++i) {  // the table directory
    const std::size_t entry = 12 + 16 * std::size_t{i};
    const std::string tag = bytes.substr(entry, 4);
    const std::size_t at = u32(entry + 8);
    if (tag == "hhea") put16(at + 4, 10), put16(at + 6, 0);  // ascender, descender
    if (tag == "OS/2") {
      put16(at + 68, 10), put16(at + 70, 0), put16(at + 72, 0);  // typographic metrics
      put16(at + 74, 10), put16(at + 76, 0);                     // Windows ascent, descent
    }
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::span<const std::uint8_t> font(data, bytes.size());
  const FontImport automatic = importFont(font, "tall.ttf");
  ASSERT_TRUE(automatic.ok()) << automatic.error;
  auto letterCut = [](const FontImport& f) {
    return std::any_of(f.clipped.begin(), f.clipped.end(), [](const ClippedGlyph& c) {
      return std::isalnum(c.byte) || c.byte >= 0xC0;  // the letters of code page 1257
    });
  };
  EXPECT_GT(automatic.pixelSize, 1);
  EXPECT_FALSE(letterCut(automatic)) << formatImportReport(automatic);
  const FontImport larger = importFont(font, "tall.ttf", {automatic.pixelSize + 1, 0});
  ASSERT_TRUE(larger.ok()) << larger.error;
  EXPECT_TRUE(letterCut(larger)) << formatImportReport(larger);
}

// An outline far larger than its size is a damaged glyph, not drawn: a hostile font whose
// letters reach tens of thousands of pixels a side would otherwise take seconds and hundreds of
// megabytes. DejaVu Sans with its units per em cut from 2048 to 16 has letters of about a
// hundred ems; at a large size asked for, the real font still draws every letter.
TEST(FontImport, GlyphsFarLargerThanTheirSizeAreNotDrawn) {
  const std::string dejavu = readFile(kDejaVu);
  ASSERT_GT(dejavu.size(), 12u);
  std::string tiny = dejavu;
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(tiny[at])) << 8 |
           static_cast<unsigned char>(tiny[at + 1]);
  };
  for (unsigned i = 0; i < u16(4); ++i) {  // the table directory
    const std::size_t entry = 12 + 16 * std::size_t{i};
    const std::size_t at = u16(entry + 8) << 16 | u16(entry + 10);
    if (tiny.substr(entry, 4) == "head") tiny[at + 18] = 0, tiny[at + 19] = 16;  // unitsPerEm
  }
  const struct {
    const std::string& bytes;
    int size;
    bool lettersDrawn;
  } kCases[] = {{tiny, 0, false}, {tiny, 12, false}, {dejavu, 200, true}, {dejavu, 0, true}};
  for (const auto& c : kCases) {
    const FontImport font =
        importFont(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
                   "f.ttf", {c.size, 0});
    ASSERT_TRUE(font.ok()) << font.error;
    for (int byte : {int{'A'}, int{'W'}, int{'g'}, int{'0'}, 0xC4 /* Ä */})
      EXPECT_EQ(has(font.missing, byte), !c.lettersDrawn)
          << "size " << c.size << ", byte " << byte << "\n"
          << formatImportReport(font);
  }
}

// The small hand-made font: glyphs on the baseline FONT_DESCENT, the blank as wide as it
// advances, the tall bar and the wide line clipped and reported, and exactly the letters it
// lacks listed as missing.
TEST(FontImport, PlacesGlyphsAndReportsWhatIsMissingOrCut) {
  const FontImport font = importFontFile(std::string(NELVIK_TEST_DATA) + "/tiny.bdf");
  ASSERT_TRUE(font.ok()) << font.error;
  EXPECT_EQ(font.baselineRow, 2);  // FONT_DESCENT 2: descenders reach row 0
  EXPECT_EQ(font.note, "");        // ISO10646: Unicode, even without CHARSET_ENCODING
  const GlyphTable& g = font.glyphs;
  // A: 5 columns + spacing, bottom row on the baseline (row 2).
  EXPECT_EQ(render::glyphWidth(g, 'A'), 6);
  EXPECT_EQ(column(g, 'A', 0), 0b0'1111'1100u);
  EXPECT_EQ(column(g, 'A', 2), 0b1'0010'0000u);
  EXPECT_EQ(column(g, 'A', 5), 0u);
  // g: its last bitmap row ".##." lands on row 0, "...#" on row 1.
  EXPECT_EQ(render::glyphWidth(g, 'g'), 5);
  EXPECT_EQ(column(g, 'g', 1) & 0b11u, 0b01u);
  EXPECT_EQ(column(g, 'g', 3) & 0b11u, 0b10u);
  EXPECT_EQ(column(g, 'g', 0), 0b11'1000u);
  // The blank keeps its advance; Ä and Š (U+0160) land on their code page 1257 bytes.
  EXPECT_EQ(render::glyphWidth(g, ' '), 4);
  EXPECT_EQ(column(g, ' ', 0), 0u);
  EXPECT_EQ(column(g, 0xC4, 1), (1u << 10) | (1u << 8) | (1u << 5));  // dot, top, bar
  EXPECT_EQ(column(g, 0xD0, 2), (1u << 9) | (1u << 8) | (1u << 5) | (1u << 2));
  // The bar reaches rows -1..12 and is clipped; the 24-column line is cut to 19 + spacing.
  EXPECT_EQ(column(g, '|', 0), 0xFFFu);
  EXPECT_EQ(render::glyphWidth(g, '_'), 20);
  ASSERT_EQ(font.clipped.size(), 2u);
  const std::string report = formatImportReport(font);
  EXPECT_NE(report.find("clipped: U+005F _ (0x5F): 24 columns wide"), std::string::npos) << report;
  EXPECT_NE(report.find("clipped: U+007C | (0x7C): lit rows -1..12"), std::string::npos) << report;
  EXPECT_NE(report.find("9 pixels (bitmap strike), baseline on row 2, 7 glyphs"), std::string::npos)
      << report;
  // Of the Estonian letters, exactly the ones it has no glyph for; never a control byte.
  for (const char* e : {"Ä", "ä", "Õ", "õ", "Ö", "ö", "Ü", "ü", "Š", "š", "Ž", "ž"})
    EXPECT_EQ(has(font.missing, cp(e)), std::string(e) != "Ä" && std::string(e) != "Š") << e;
  EXPECT_TRUE(has(font.missing, 'B'));
  EXPECT_FALSE(has(font.missing, 0x0A));
  EXPECT_NE(report.find("U+00D5 Õ (0xD5)"), std::string::npos) << report;
  EXPECT_EQ(report.find("U+00C4 Ä (0xC4)"), std::string::npos) << report;
}

// A damaged strike whose glyph has a size but no pixels: that glyph is drawn blank and the rest
// of the font imports. In a grey strike (8 bits a pixel) FreeType's own conversion to one bit
// would copy the rows the glyph claims from a buffer it does not have.
TEST(FontImport, AGlyphWithASizeButNoPixelsIsDrawnBlank) {
  for (const char* bits : {"", " 8"}) {
    const std::string bytes = std::string("STARTFONT 2.1\nFONT x\nSIZE 9 75 75") + bits +
                              "\nFONTBOUNDINGBOX 5 9 0 -2\nCHARS 2\n"
                              "STARTCHAR A\nENCODING 65\nDWIDTH 6 0\nBBX 5 9 0 0\nENDCHAR\n"
                              "STARTCHAR B\nENCODING 66\nDWIDTH 3 0\nBBX 2 2 0 0\nBITMAP\n" +
                              (*bits ? "FFFF\nFF00\n" : "C0\n80\n") + "ENDCHAR\nENDFONT\n";
    const FontImport font = importFont(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "t.bdf");
    ASSERT_TRUE(font.ok()) << bits << ": " << font.error;
    EXPECT_EQ(column(font.glyphs, 'A', 0), 0u) << bits;
    EXPECT_EQ(column(font.glyphs, 'B', 0), 0b11u << font.baselineRow) << bits;
    EXPECT_EQ(column(font.glyphs, 'B', 1), 0b10u << font.baselineRow) << bits;
  }
}

// A Latin-1 font has every Estonian letter but the four with a caron, and says so.
TEST(FontImport, Latin1FontLacksExactlyTheCarons) {
  const FontImport font = importFontFile(x11("6x12-ISO8859-1"));
  ASSERT_TRUE(font.ok()) << font.error;
  for (const char* e : {"Ä", "ä", "Õ", "õ", "Ö", "ö", "Ü", "ü", "Š", "š", "Ž", "ž"}) {
    const bool caron = std::string(e) == "Š" || std::string(e) == "š" || std::string(e) == "Ž" ||
                       std::string(e) == "ž";
    EXPECT_EQ(has(font.missing, cp(e)), caron) << e;
  }
}

// A file that is no font, or a damaged one, fails with a clear message and no glyphs.
TEST(FontImport, BrokenFilesFailClearly) {
  const std::string dejavu = readFile(kDejaVu);
  const std::string pcf = readFile(x11("5x8"));
  const std::string head = "STARTFONT 2.1\nFONT x\nSIZE 8 75 75\nFONTBOUNDINGBOX 5 7 0 0\n";
  struct Case {
    std::string bytes;
    FontImportFailure failure;
    const char* says;
  } cases[] = {
      {"", FontImportFailure::NotAFont, "the file is empty"},
      {"hello, world\n", FontImportFailure::NotAFont, "not a font file"},
      {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'), FontImportFailure::NotAFont,
       "not a font file"},
      {dejavu.substr(0, 4000), FontImportFailure::Broken, "damaged or incomplete"},
      {pcf.substr(0, pcf.size() / 2), FontImportFailure::Broken, "damaged or incomplete"},
      {"STARTFONT 2.1\nFONTBOUNDINGBOX 3 3 0 -1\nCHARS 0\nENDFONT\n", FontImportFailure::Broken,
       "without its SIZE line"},
      {head + "CHARS 1\nSTARTCHAR a\nBBX 4 2 0 0\nBITMAP\nF0\n", FontImportFailure::Broken, ""},
  };
  for (const auto& [bytes, failure, says] : cases) {
    const FontImport font = importFont(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "t.font");
    EXPECT_EQ(font.failure, failure) << bytes.substr(0, 40);
    EXPECT_EQ(font.error.rfind("t.font: ", 0), 0u) << font.error;
    EXPECT_NE(font.error.find(says), std::string::npos) << font.error;
    EXPECT_EQ(font.glyphs, GlyphTable{});
  }
}

// Errors quote the file's bytes: control bytes among them are escaped, so an escape sequence in
// a file never reaches the terminal and a NUL does not end the message; letters stay letters.
TEST(FontInputErrors, QuoteControlBytesEscaped) {
  struct Case {
    std::string error, says;
  } cases[] = {
      {importFont({}, "t\x1b[2J.ttf").error, "t\\x1B[2J.ttf: the file is empty"},
      {parseFontSource("char A\n#\x1b]0;title\x07\n", "t.font").errors.at(0),
       "unexpected '\\x1B' in a drawing row"},
      {parseFontSource(std::string("h\0\xC3\x84\xC2\x9B\xFF\n", 7), "t.font").errors.at(0),
       "unknown line 'h\\x00\xC3\x84\\xC2\\x9B\\xFF'"},
  };
  for (const auto& [error, says] : cases) {
    EXPECT_NE(error.find(says), std::string::npos) << error;
    for (unsigned char c : error) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << error;
  }
}

// nelvik-cli font: results on stdout, one-line errors naming the file, exit codes.
struct CliRun {
  int status;
  std::string out, err;
};

CliRun cli(const TempDir& dir, const std::string& args) {
  const fs::path out = dir.path / "stdout.txt", err = dir.path / "stderr.txt";
  const std::string command = "cd '" + dir.path.string() + "' && " + NELVIK_CLI_PATH + " " + args +
                              " >" + out.string() + " 2>" + err.string();
  const int status = std::system(command.c_str());
  return {status, readFile(out), readFile(err)};
}

std::string quote(const fs::path& p) {
  return "'" + p.string() + "'";
}

TEST(FontCommand, BuildImportShow) {
  TempDir dir;
  const fs::path ldf = dir.path / "b.ldf";
  CliRun r = cli(dir, "font build " + quote(sourcePath("nelvik7.font")) + " -o " + quote(ldf));
  ASSERT_EQ(r.status, 0) << r.err;
  GlyphTable built{}, shipped{};
  ASSERT_TRUE(render::loadFont(built, ldf.string()));
  ASSERT_TRUE(render::loadFont(shipped, std::string(NELVIK_FONT_DIR) + "/nelvik7.ldf"));
  EXPECT_EQ(built, shipped);

  // The terminal specimen shows exactly the glyph's LEDs, top row first.
  r = cli(dir, "font show " + quote(ldf) + " --text 'Ä'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  const std::uint8_t a = 0xC4;
  for (int row = 11; row >= 0; --row) {
    for (int c = 0; c < render::glyphWidth(built, a); ++c)
      want += (built[a][c] >> row) & 1u ? "\u2588" : "\u00b7";
    want += "\n";
  }
  EXPECT_EQ(r.out, want);
  r = cli(dir, "font show " + quote(ldf));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(r.out.size(), 1000u);

  const fs::path imported = dir.path / "tiny.font";
  r = cli(dir, "font import-bdf " + quote(fs::path(NELVIK_TEST_DATA) / "tiny.bdf") + " -o " +
                   quote(imported));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("clipped: U+007C"), std::string::npos) << r.out;
  const FontSource source = readFontSource(imported.string());
  ASSERT_TRUE(source.errors.empty()) << source.errors.front();
  EXPECT_EQ(source.glyphs, importFontFile(std::string(NELVIK_TEST_DATA) + "/tiny.bdf").glyphs);

  // `font import` writes NAME.ldf into the current folder (".pcf.gz" goes as a whole), the
  // older name import-bdf beside the font, as it always did.
  r = cli(dir, "font import " + quote(x11("5x8")) + " --size 8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("8 pixels (bitmap strike)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("5x8.ldf written"), std::string::npos) << r.out;
  GlyphTable fixed{};
  ASSERT_TRUE(render::loadFont(fixed, (dir.path / "5x8.ldf").string()));
  EXPECT_EQ(fixed, importFontFile(x11("5x8")).glyphs);
  fs::create_directory(dir.path / "sub");
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "tiny.bdf", dir.path / "sub" / "tiny.bdf");
  r = cli(dir, "font import-bdf sub/tiny.bdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir.path / "sub" / "tiny.ldf"), render::kFontFileBytes);
}

TEST(FontCommand, BadInputIsOneLineNamingTheFile) {
  TempDir dir;
  writeFile(dir.path / "bad.font", "char A\n#x\n");
  writeFile(dir.path / "bad.bdf", "STARTFONT 2.1\nBBX 1 1 0 0\n");
  writeFile(dir.path / "kept.ldf", "an older file");
  writeFile(dir.path / "empty.ldf", "");
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"font build " + quote(dir.path / "bad.font"), "bad.font:2: unexpected 'x'"},
      {"font build " + quote(dir.path / "none.font"), "none.font: cannot open"},
      {"font import-bdf " + quote(dir.path / "bad.bdf"), "bad.bdf: a damaged or incomplete font"},
      {"font import " + quote(dir.path / "bad.font") + " -o kept.ldf", "bad.font: not a font file"},
      {"font import " + quote(dir.path / "none.ttf"), "none.ttf: cannot open"},
      {"font import " + quote(dir.path), "is a folder"},
      {"font import " + quote(kDejaVu) + " --face 2", "holds 1 face, no face 2"},
      {"font import " + quote(kDejaVu) + " --size 256", "--size must be 1..255 pixels"},
      {"font show " + quote(dir.path / "none.ldf"), "none.ldf: cannot open"},
      {"font show " + quote(dir.path / "empty.ldf"), "empty.ldf: the file is empty"},
      {"font show " + quote(dir.path), "is a folder"},
      {"font show /dev/zero", "/dev/zero: is a character device, not an LED font file"},
      {"font build /dev/zero", "/dev/zero: is a character device, not a font source"},
      {"font build " + quote(sourcePath("nelvik7.font")) + " -o " +
           quote(dir.path / "no" / "such" / "x.ldf"),
       "x.ldf: cannot write"},
  };
  for (const auto& [args, says] : cases) {
    const CliRun r = cli(dir, args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.err.find(says), std::string::npos) << args << " -> " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << " -> " << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << args;
  }
  EXPECT_FALSE(fs::exists(dir.path / "bad.ldf"));
  EXPECT_FALSE(fs::exists(dir.path / "none.ldf"));
  EXPECT_FALSE(fs::exists(dir.path / "DejaVuSans.ldf"));
  EXPECT_EQ(readFile(dir.path / "kept.ldf"), "an older file");
}

}  // namespace
}  // namespace nelvik::fontlib
