// Loading .ldf fonts into the glyph table, building the text strip, listing the font files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "render/led_font.h"
#include "tests/temp_dir.h"

namespace nelvik::render {
namespace {

namespace fs = std::filesystem;

struct TempDir : testing::TempDir {
  TempDir() : testing::TempDir("nelvik-led-font") {}
};

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A table in which every word tells where it is, so that a misplaced byte shows.
GlyphTable patternTable() {
  GlyphTable t{};
  for (int r = 0; r < kGlyphRecords; ++r)
    for (int w = 0; w < kGlyphWords; ++w) t[r][w] = 0x10000000u + r * 1000u + w;
  return t;
}

TEST(LoadFont, FileThatDoesNotOpenLeavesTheTable) {
  TempDir dir;
  const GlyphTable before = patternTable();
  for (const fs::path& path : {dir.path / "missing.ldf", dir.path}) {
    GlyphTable glyphs = before;
    EXPECT_FALSE(loadFont(glyphs, path.string())) << path;
    EXPECT_EQ(glyphs, before) << path;
  }
}

// A short file replaces exactly the bytes it holds, least significant byte of each word first.
TEST(LoadFont, ShortFileReplacesOnlyItsBytes) {
  TempDir dir;
  struct Case {
    std::size_t size;
  } cases[] = {{0}, {1}, {484}, {484 + 6}, {kFontFileBytes - 1}};
  for (auto [size] : cases) {
    const fs::path path = dir.path / "short.ldf";
    writeBytes(path, std::vector<std::uint8_t>(size, 0xAB));
    GlyphTable glyphs = patternTable();
    const GlyphTable before = glyphs;
    ASSERT_TRUE(loadFont(glyphs, path.string()));
    for (std::size_t offset = 0; offset < kFontFileBytes; ++offset) {
      const std::size_t word = offset / 4, shift = 8 * (offset % 4);
      const std::uint32_t got = (glyphs[word / kGlyphWords][word % kGlyphWords] >> shift) & 0xFF;
      const std::uint32_t old = (before[word / kGlyphWords][word % kGlyphWords] >> shift) & 0xFF;
      ASSERT_EQ(got, offset < size ? 0xABu : old) << "size " << size << " offset " << offset;
    }
  }
}

TEST(LoadFont, WholeFileRoundTrips) {
  TempDir dir;
  const GlyphTable font = patternTable();
  const std::vector<std::uint8_t> bytes = encodeFontBytes(font);
  ASSERT_EQ(bytes.size(), kFontFileBytes);
  EXPECT_EQ(bytes[0], 0x00);  // word 0 of record 0 is 0x10000000, low byte first
  EXPECT_EQ(bytes[3], 0x10);
  writeBytes(dir.path / "f.ldf", bytes);
  GlyphTable glyphs{};
  ASSERT_TRUE(loadFont(glyphs, (dir.path / "f.ldf").string()));
  EXPECT_EQ(glyphs, font);
}

// Runs a test in a folder of its own as the current folder: command lines name their fonts by
// bare file name there. The folder it came from is the current one again afterwards.
struct InFolder : TempDir {
  fs::path saved = fs::current_path();
  fs::path inside = path / "work";
  InFolder() {
    fs::create_directory(inside);
    fs::current_path(inside);
  }
  ~InFolder() { fs::current_path(saved); }
};

// A compile names a font on every line and reads each file once, as it is when first named: the
// same name again is not read again (even if the file changed meanwhile), another file in
// between is, and a new compile (valid cleared) reads every font afresh.
TEST(LoadFontOnce, ReadsEachFileOnceACompile) {
  InFolder dir;
  const std::string a = "a.ldf", b = "b.ldf";
  auto fontOf = [](std::uint32_t value) {
    GlyphTable t{};
    for (auto& record : t) record.fill(value);
    return t;
  };
  writeBytes(a, encodeFontBytes(fontOf(0xA)));
  writeBytes(b, std::vector<std::uint8_t>(484, 0xBB));  // short: only record 0
  GlyphTable glyphs{};
  LoadedFontFile loaded;
  ASSERT_TRUE(loadFontOnce(glyphs, loaded, a));
  EXPECT_EQ(glyphs, fontOf(0xA));
  ASSERT_TRUE(loadFontOnce(glyphs, loaded, b));  // over a: record 0 from b, the rest stays a
  EXPECT_EQ(glyphs[0][0], 0xBBBBBBBBu);
  EXPECT_EQ(glyphs[1][0], 0xAu);
  ASSERT_TRUE(loadFontOnce(glyphs, loaded, a));  // a again after b: read again
  EXPECT_EQ(glyphs, fontOf(0xA));
  EXPECT_FALSE(loadFontOnce(glyphs, loaded, "missing.ldf"));
  EXPECT_EQ(glyphs, fontOf(0xA));

  // The same name again in the same compile: not read again, even after the file changed.
  glyphs = fontOf(0x1);
  writeBytes(a, std::vector<std::uint8_t>(8, 0xCC));
  ASSERT_TRUE(loadFontOnce(glyphs, loaded, a));
  EXPECT_EQ(glyphs, fontOf(0x1));

  // A new compile reads it afresh.
  loaded.valid = false;
  ASSERT_TRUE(loadFontOnce(glyphs, loaded, a));
  EXPECT_EQ(glyphs[0][0], 0xCCCCCCCCu);
  EXPECT_EQ(glyphs[0][2], 0x1u);
}

// A command file may come from someone else: the font it names is a bare file name of the
// current folder, or no font at all. Each name below is refused, on every system, although a
// font file (where the system can make one) waits at the place it points to; the glyph table
// stays as it was and check gets the reason.
TEST(FontNames, OnlyBareNamesOfTheCurrentFolderAreRead) {
  InFolder dir;
  const std::vector<std::uint8_t> font = encodeFontBytes(patternTable());
  const std::string outside = platform::utf8Name(dir.path / "outside.ldf");
  writeBytes(dir.path / "outside.ldf", font);
  fs::create_directory("sub");
  writeBytes(fs::path("sub") / "x.ldf", font);
  struct Case {
    std::string name;
    const char* why;
  } cases[] = {
      {"../outside.ldf", "holds a path separator"},
      {"..\\outside.ldf", "holds a path separator"},
      {"sub/x.ldf", "holds a path separator"},
      {"sub\\x.ldf", "holds a path separator"},
      {outside, "holds a path separator"},  // absolute; on Windows with a drive
      {"\\\\?\\" + outside, "holds a path separator"},
      {"Z:outside.ldf", "holds a colon (a drive or a stream)"},
      {"a.ldf:stream", "holds a colon (a drive or a stream)"},
      {"..", "names a folder"},
      {".", "names a folder"},
      {"", "is empty"},
      {"NUL", "is a Windows device name"},
      {"nul.ldf", "is a Windows device name"},
      {"Con .ldf", "is a Windows device name"},
      {"aux", "is a Windows device name"},
      {"PRN.x.ldf", "is a Windows device name"},
      {"COM1.ldf", "is a Windows device name"},
      {"lpt9.ldf", "is a Windows device name"},
      {"COM\xB9.ldf", "is a Windows device name"},  // COM with superscript one
      {"CONOUT$.ldf", "is a Windows device name"},
      {"font.ldf.", "ends in a dot or a space"},
      {"font.ldf ", "ends in a dot or a space"},
      {"fo\tnt.ldf", "holds a control character"},
      {"f?.ldf", "holds a character that Windows does not allow in names"},
      {"*.ldf", "holds a character that Windows does not allow in names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where this system can make a file of that name here, there is one: what refuses it is
    // the name, not a missing file. (On Windows a device name opens the device: not there.)
    const bool device = std::string_view(c.why) == "is a Windows device name";
    if (!c.name.empty() && c.name.find_first_of("/\\") == std::string::npos &&
        !(device && fs::path::preferred_separator != '/')) {
      std::FILE* f = std::fopen(c.name.c_str(), "wb");
      if (f) {
        std::fwrite(font.data(), 1, font.size(), f);
        std::fclose(f);
      }
    }
    GlyphTable glyphs{};
    LoadedFontFile loaded;
    EXPECT_FALSE(loadFontOnce(glyphs, loaded, c.name));
    EXPECT_EQ(glyphs, GlyphTable{});
    const FontFileCheck check = checkFontFile(c.name);
    EXPECT_EQ(check.state, FontFileState::Refused);
    EXPECT_STREQ(check.why, c.why);
    EXPECT_TRUE(fontPath(c.name).empty());
  }
  // Letters, digits, dots and blanks inside a name are a bare name.
  for (const char* name : {"nelvik7.ldf", "a..b.ldf", "my font.ldf", "CONSOLE.ldf", "COM10.ldf",
                           "LPT.ldf", ".hidden.ldf", "\xF0rift.ldf"})
    EXPECT_EQ(platform::whyNotBareName(name), nullptr) << name;
}

// A font file that is no regular file (a folder named like a font) is never opened: check says
// it is there but what it is.
TEST(FontNames, AFolderNamedLikeAFontIsNoFont) {
  InFolder dir;
  fs::create_directory("folder.ldf");
  GlyphTable glyphs{};
  LoadedFontFile loaded;
  EXPECT_FALSE(loadFontOnce(glyphs, loaded, "folder.ldf"));
  EXPECT_EQ(checkFontFile("folder.ldf").state, FontFileState::NotAFile);
  EXPECT_EQ(checkFontFile("none.ldf").state, FontFileState::Missing);
  writeBytes("long.ldf", std::vector<std::uint8_t>(kFontFileBytes + 1, 1));
  const FontFileCheck longer = checkFontFile("long.ldf");
  EXPECT_EQ(longer.state, FontFileState::Long);
  EXPECT_EQ(longer.size, kFontFileBytes + 1);
  writeBytes("whole.ldf", std::vector<std::uint8_t>(kFontFileBytes, 1));
  EXPECT_EQ(checkFontFile("whole.ldf").state, FontFileState::Whole);
}

// A glyph whose column c holds the value base + c, with last column index w.
void setGlyph(GlyphTable& t, std::uint8_t code, std::uint32_t w, std::uint32_t base) {
  for (int c = 0; c < kGlyphColumns; ++c) t[code][c] = base + static_cast<std::uint32_t>(c);
  t[code][kGlyphWidthWord] = w;
}

TEST(BuildStrip, CopiesGlyphColumnsBetweenDarkLeads) {
  GlyphTable glyphs{};
  setGlyph(glyphs, 'a', 4, 0x100);
  setGlyph(glyphs, 'b', 4, 0x200);
  setGlyph(glyphs, 'c', 0, 0x300);
  setGlyph(glyphs, 'w', 25, 0x400);  // w >= 20 counts as 0: only column 0
  setGlyph(glyphs, 255, 1, 0x500);
  setGlyph(glyphs, 'x', 19, 0x600);  // the widest glyph, 20 columns
  struct Case {
    std::string text;
    std::vector<std::uint32_t> columns;  // expected from column 256 on
  } cases[] = {
      {"abc", {0x100, 0x101, 0x102, 0x103, 0x104, 0x200, 0x201, 0x202, 0x203, 0x204, 0x300}},
      {"w", {0x400}},
      {"\xFF", {0x500, 0x501}},
      {"", {}},
      {std::string("c\0a", 3), {0x300}},  // the text ends at a NUL
      {"?", {0}},                         // a byte without a glyph: one dark column
      {"x", {0x600, 0x601, 0x602, 0x603, 0x604, 0x605, 0x606, 0x607, 0x608, 0x609,
             0x60A, 0x60B, 0x60C, 0x60D, 0x60E, 0x60F, 0x610, 0x611, 0x612, 0x613}},
  };
  TextStrip strip;
  buildStrip(strip, glyphs, std::string(3000, 'x'));  // leftovers of a longer text must go
  for (const auto& [text, columns] : cases) {
    buildStrip(strip, glyphs, text);
    EXPECT_EQ(strip.stripLength, 512 + columns.size()) << text;
    for (int i = 0; i < kStripColumns; ++i) {
      const std::size_t k = static_cast<std::size_t>(i - 256);
      const std::uint32_t want = i >= 256 && k < columns.size() ? columns[k] : 0u;
      ASSERT_EQ(strip.columns[i], want) << text << " column " << i;
    }
  }
}

// The static text lays the previous image into strip columns 0..255 and 512..767 for its
// effects; the next build must leave them dark again, whatever the texts' lengths.
TEST(BuildStrip, ClearsTheStaticTextWorkColumns) {
  GlyphTable glyphs{};
  setGlyph(glyphs, 'a', 4, 0x100);
  TextStrip strip;
  buildStrip(strip, glyphs, "a");
  for (int i = 0; i < kStripWorkColumns; ++i)
    if (i < 256 || i >= 512) strip.columns[i] = 0xFFF;
  buildStrip(strip, glyphs, "");
  for (int i = 0; i < kStripColumns; ++i) ASSERT_EQ(strip.columns[i], 0u) << i;
}

// Characters begin only below column 49 000: 4000 glyphs of 20 columns stop after 2438, the last
// beginning at column 48 996.
TEST(BuildStrip, StopsAtTheColumnLimit) {
  GlyphTable glyphs{};
  setGlyph(glyphs, 'x', 19, 0x600);
  TextStrip strip;
  buildStrip(strip, glyphs, std::string(4000, 'x'));
  EXPECT_EQ(strip.stripLength, 49272u);
  EXPECT_EQ(strip.columns[48996], 0x600u);
  EXPECT_EQ(strip.columns[49015], 0x613u);
  for (int i = 49016; i < kStripColumns; ++i) ASSERT_EQ(strip.columns[i], 0u) << i;
  // Only the first 4000 characters count even when more are given.
  setGlyph(glyphs, 'c', 0, 0x300);
  buildStrip(strip, glyphs, std::string(4000, 'c') + "cccc");
  EXPECT_EQ(strip.stripLength, 512u + 4000u);
}

TEST(ListFonts, ListsOnlyRegularLdfFilesSorted) {
  TempDir dir;
  for (const char* name : {"zeta.ldf", "Alpha.LDF", "beta.ldf", "notes.txt", "beta.ldf.bak"})
    writeBytes(dir.path / name, {1, 2, 3});
  fs::create_directory(dir.path / "folder.ldf");
  EXPECT_EQ(listFonts(dir.path.string()),
            (std::vector<std::string>{"Alpha.LDF", "beta.ldf", "zeta.ldf"}));
  EXPECT_TRUE(listFonts((dir.path / "nowhere").string()).empty());
}

// A font's name inside the program (the list, a command line, a saved command file) is code page
// 1257 text; the file system spells it in Unicode. "šrift.ldf" is listed as the byte F0 and a
// command line with that byte loads it; a name that code page 1257 cannot write is left out of
// the list (and said to the caller) rather than listed garbled, and so is a device name.
TEST(ListFonts, NamesAreCodePage1257TextOnEverySystem) {
  InFolder dir;
  const auto write = [](const std::u8string& name, std::size_t bytes, std::uint8_t value) {
    const std::string utf8(name.begin(), name.end());
    const platform::Result r = platform::replaceFile(utf8, std::vector<std::uint8_t>(bytes, value));
    ASSERT_TRUE(r.ok()) << r.detail;
  };
  write(u8"\u0161rift.ldf", kFontFileBytes, 0x5A);  // šrift.ldf
  write(u8"\u00f5un.ldf", 10, 1);                   // õun.ldf
  write(u8"\u65e5\u672c.ldf", 10, 1);               // 日本.ldf
  write(u8"\u65e5\u672c.txt", 10, 1);
  write(u8"plain.ldf", 10, 1);
  std::vector<std::string> leftOut;
  const std::vector<std::string> listed = listFonts(".", &leftOut);
  EXPECT_EQ(listed, (std::vector<std::string>{"plain.ldf", "\xF0rift.ldf", "\xF5un.ldf"}));
  EXPECT_EQ(leftOut, std::vector<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC.ldf"});

  GlyphTable glyphs{};
  LoadedFontFile loaded;
  ASSERT_TRUE(loadFontOnce(glyphs, loaded, "\xF0rift.ldf"));
  EXPECT_EQ(glyphs[0][0], 0x5A5A5A5Au);
  EXPECT_EQ(checkFontFile("\xF0rift.ldf").state, FontFileState::Whole);
  // The UTF-8 spelling of the same name is not the name a command file gives.
  EXPECT_EQ(checkFontFile("\xC5\xA1rift.ldf").state, FontFileState::Missing);
}

}  // namespace
}  // namespace nelvik::render
