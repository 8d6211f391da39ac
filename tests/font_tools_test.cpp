// The font tools: font sources, the BDF import, the shipped fonts and `nelvik-cli font`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/led_font.h"
#include "script/codepage.h"
#include "tests/temp_dir.h"
#include "tools/bdf_import.h"
#include "tools/font_source.h"

namespace nelvik::tools {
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
  const std::string bytes = script::utf8ToCp1257(utf8);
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

TEST(BdfImport, PlacesGlyphsOnTheBaselineAndReports) {
  const BdfImport font = readBdf(std::string(NELVIK_TEST_DATA) + "/tiny.bdf");
  ASSERT_EQ(font.error, "");
  EXPECT_EQ(font.baselineRow, 2);  // FONT_DESCENT 2: descenders reach row 0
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
  EXPECT_NE(font.clipped[0].find("U+005F _ (0x5F): 24 columns wide"), std::string::npos)
      << font.clipped[0];
  EXPECT_NE(font.clipped[1].find("U+007C | (0x7C): lit rows -1..12"), std::string::npos)
      << font.clipped[1];
  // Everything the font lacks is listed: B, but neither A nor Š, nor control bytes.
  auto missing = [&](int byte) {
    return std::find(font.missing.begin(), font.missing.end(), byte) != font.missing.end();
  };
  EXPECT_TRUE(missing('B'));
  EXPECT_TRUE(missing(cp("ž")));
  EXPECT_FALSE(missing('A'));
  EXPECT_FALSE(missing(0xD0));
  EXPECT_FALSE(missing(0x0A));
  EXPECT_EQ(font.glyphCount, 7);
  const std::string report = formatBdfReport(font);
  EXPECT_NE(report.find("baseline on row 2, 7 glyphs"), std::string::npos) << report;
  EXPECT_NE(report.find("U+0042 B (0x42)"), std::string::npos) << report;
}

TEST(BdfImport, MalformedFilesNameTheLine) {
  const std::string head = "STARTFONT 2.1\nFONTBOUNDINGBOX 5 7 0 0\nCHARS 1\n";
  struct Case {
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {"", 1, "not a BDF font"},
      {"hello\n", 1, "not a BDF font"},
      {"STARTFONT 2.1\nFONTBOUNDINGBOX 5 x 0 0\n", 2, "'x' is not a whole number"},
      {"STARTFONT 2.1\nFONTBOUNDINGBOX 5\n", 2, "needs 4 numbers"},
      {head + "STARTCHAR a\nENCODING 97\nBITMAP\nENDCHAR\nENDFONT\n", 6, "BITMAP before"},
      {head + "STARTCHAR a\nENCODING 97\nBBX 9 1 0 0\nBITMAP\nFF\nENDCHAR\nENDFONT\n", 8,
       "shorter than 9 pixels"},
      {head + "STARTCHAR a\nBBX 4 1 0 0\nBITMAP\nZZ\nENDCHAR\nENDFONT\n", 7, "hex digits"},
      {head + "STARTCHAR a\nBBX 4 2 0 0\nBITMAP\nF0\n", 7, "ends inside a glyph's BITMAP"},
      {head + "STARTCHAR a\nBBX 4 1 0 0\nBITMAP\nF0\nSTARTCHAR b\n", 8, "ENDCHAR missing"},
      {head + "STARTCHAR a\nBBX 4 0 0 0\nBITMAP\nENDCHAR\n", 7, "before ENDFONT"},
      {head + "STARTCHAR a\nBBX 99999 99999 0 0\n", 5, "not a glyph size"},
      {head + "STARTCHAR a\nBBX -1 2 0 0\n", 5, "not a glyph size"},
      {head + "BITMAP\n", 4, "outside a glyph"},
      {head + "STARTCHAR a\nBBX 4 1 0 0\nBITMAP\nF0\nBBX 4 2 0 0\n", 8, "BBX after"},
      // Numbers too long for any field are out of range, not "not a whole number".
      {head + "STARTCHAR a\nENCODING 99999999999\n", 5, "99999999999 is out of range"},
      {head + "STARTCHAR a\nENCODING 2147483647\n", 5, "ENCODING: 2147483647 is out of range"},
      {head + "STARTCHAR a\nBBX 4 1 -2147483648 0\n", 5, "BBX: -2147483648 is out of range"},
      {head + "STARTCHAR a\nDWIDTH 2147483648x 0\n", 5, "'2147483648x' is not a whole number"},
      {head + "STARTPROPERTIES 1\nFONT_DESCENT 2\nSTARTCHAR a\n", 6, "ENDPROPERTIES missing"},
      {head + "STARTPROPERTIES 1\nFONT_DESCENT x\nENDPROPERTIES\n", 5, "not a whole number"},
  };
  for (const auto& [text, line, says] : cases) {
    const BdfImport font = parseBdf(text, "t.bdf");
    EXPECT_EQ(font.error.find_first_of(std::string_view("\0\x1b", 2)), std::string::npos);
    EXPECT_EQ(font.error.rfind("t.bdf:" + std::to_string(line) + ": ", 0), 0u)
        << text << " -> " << font.error;
    EXPECT_NE(font.error.find(says), std::string::npos) << text << " -> " << font.error;
    EXPECT_EQ(font.glyphs, GlyphTable{});
  }
}

// Errors quote the file's bytes: control bytes among them are escaped, so an escape sequence in
// a file never reaches the terminal and a NUL does not end the message; letters stay letters.
TEST(FontInputErrors, QuoteControlBytesEscaped) {
  const std::string head = "STARTFONT 2.1\nFONTBOUNDINGBOX 5 7 0 0\n";
  struct Case {
    std::string error, says;
  } cases[] = {
      {parseBdf(head + "FONTBOUNDINGBOX 5 \x1b[2J 0 0\n", "t.bdf").error,
       "'\\x1B[2J' is not a whole number"},
      {parseBdf(head + "STARTCHAR a\nBBX 8 1 0 0\nBITMAP\n" + std::string("F\0\x07Z\n", 5), "t.bdf")
           .error,
       "bitmap row 'F\\x00\\x07Z' holds something other"},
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
  const std::string command =
      std::string(NELVIK_CLI_PATH) + " " + args + " >" + out.string() + " 2>" + err.string();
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
  EXPECT_EQ(source.glyphs, readBdf(std::string(NELVIK_TEST_DATA) + "/tiny.bdf").glyphs);
}

TEST(FontCommand, BadInputIsOneLineNamingTheFile) {
  TempDir dir;
  writeFile(dir.path / "bad.font", "char A\n#x\n");
  writeFile(dir.path / "bad.bdf", "STARTFONT 2.1\nBBX 1 1 0 0\n");
  writeFile(dir.path / "empty.ldf", "");
  writeFile(dir.path / "esc.bdf",
            std::string("STARTFONT 2.1\nFONTBOUNDINGBOX 5 \x1b[2J\0tail 0 0\n", 46));
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"font build " + quote(dir.path / "bad.font"), "bad.font:2: unexpected 'x'"},
      {"font build " + quote(dir.path / "none.font"), "none.font: cannot open"},
      {"font import-bdf " + quote(dir.path / "bad.bdf"), "bad.bdf:2: BBX outside a glyph"},
      {"font show " + quote(dir.path / "none.ldf"), "none.ldf: cannot open"},
      {"font show " + quote(dir.path / "empty.ldf"), "empty.ldf: the file is empty"},
      {"font show " + quote(dir.path), "is a folder"},
      {"font show /dev/zero", "/dev/zero: is a character device, not an LED font file"},
      {"font build /dev/zero", "/dev/zero: is a character device, not a font source"},
      {"font import-bdf " + quote(dir.path / "esc.bdf"),
       "esc.bdf:2: FONTBOUNDINGBOX: '\\x1B[2J\\x00tail' is not a whole number"},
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
}

}  // namespace
}  // namespace nelvik::tools
