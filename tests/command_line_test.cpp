// Command lines: the fixed layout written for each kind, and the reader that goes by positions
// and by the lengths the line stores.
#include "script/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nelvik::script {
namespace {

// A copy of the line in a heap block of exactly its size, so that AddressSanitizer reports any
// read past the end of the line (a std::string would hide it behind its terminator and spare
// capacity).
struct ExactLine {
  std::unique_ptr<char[]> bytes;
  std::size_t size;
  explicit ExactLine(std::string_view line)
      : bytes(new char[line.size() ? line.size() : 1]), size(line.size()) {
    std::copy(line.begin(), line.end(), bytes.get());
  }
  std::string_view view() const { return {bytes.get(), size}; }
};

std::optional<DisplayCommand> parseExact(std::string_view line, bool& clipped) {
  ExactLine exact(line);
  return parseCommandLine(exact.view(), clipped);
}

std::optional<DisplayCommand> parseExact(std::string_view line) {
  bool clipped = false;
  return parseExact(line, clipped);
}

DisplayCommand make(CommandKind kind, std::string text, int seconds, int effect, bool flag,
                    std::string font = "font1.ldf") {
  return {kind, std::move(text), seconds, effect, flag, std::move(font)};
}

void expectSame(const DisplayCommand& got, const DisplayCommand& want, const std::string& where) {
  EXPECT_EQ(got.kind, want.kind) << where;
  EXPECT_EQ(got.text, want.text) << where;
  EXPECT_EQ(got.seconds, want.seconds) << where;
  EXPECT_EQ(got.effect, want.effect) << where;
  EXPECT_EQ(got.flag, want.flag) << where;
  EXPECT_EQ(got.fontFile, want.fontFile) << where;
}

// The lines the editor writes for one command of each kind, font list selection font1.ldf.
struct Example {
  DisplayCommand command;
  const char* line;
};
const std::vector<Example>& examples() {
  static const std::vector<Example> cases = {
      {make(CommandKind::StaticText, "Tere!", 4, 2, false),
       "Staatiline tekst:    5    0    4       2 | Tere! |  | font1.ldf"},
      {make(CommandKind::ExitEffect, " ", 0, 3, false),
       "Teksti \xE4ra mineku efekt:    1    0     3 |   |  | font1.ldf"},
      {make(CommandKind::PresenceEffect, " ", 4, 1, false),
       "Teksti eesoleku efekt:    1    0    1    4   |   |  | font1.ldf"},
      {make(CommandKind::RunningText, "Tere!", 0, 0, true),
       "Jooksev tekst:    5    0    0  V| Tere! |  | font1.ldf"},
      {make(CommandKind::Hold, " ", 4, 0, true), "Viide:    1    0    4   P |   |  | font1.ldf"},
  };
  return cases;
}

// `line` with `field` written over it from `pos`.
std::string put(std::string line, std::size_t pos, std::string_view field) {
  return line.replace(pos, field.size(), field);
}

TEST(CommandLineFormat, WritesTheFiveKindsByteForByte) {
  for (const Example& e : examples()) EXPECT_EQ(formatCommandLine(e.command), e.line);
}

TEST(CommandLineParse, ReadsTheFiveKinds) {
  for (const Example& e : examples()) {
    bool clipped = true;
    const auto got = parseExact(e.line, clipped);
    ASSERT_TRUE(got) << e.line;
    expectSame(*got, e.command, e.line);
    EXPECT_FALSE(clipped) << e.line;
  }
}

// Every field of every kind survives a write and a read. Kinds without a text of their own
// always write one blank, whatever the command holds.
TEST(CommandLineRoundTrip, EveryFieldOfEveryKind) {
  const std::string longText(3999, 'W');
  const std::string estonian = "\xC4\xE4\xD5\xF5\xD6\xF6\xDC\xFC\xD0\xF0\xDE\xFE";  // ÄäÕõÖöÜüŠšŽž
  const std::vector<DisplayCommand> cases = {
      make(CommandKind::StaticText, "Tere!", 1, 0, false),
      make(CommandKind::StaticText, "", 9999, 6, false),
      make(CommandKind::StaticText, "a | b | c", 12, 3, false),  // separators inside the text
      make(CommandKind::StaticText, " |  | ", 5, 1, false),
      make(CommandKind::StaticText, longText, 7, 5, false),
      make(CommandKind::StaticText, estonian, 3, 4, false),
      make(CommandKind::StaticText, "E", 2, 0, true, "font | 2.ldf"),  // keepPrevious
      make(CommandKind::StaticText, "x", -999, -99, false),  // smallest that fit their widths
      make(CommandKind::ExitEffect, " ", 0, 0, false),
      make(CommandKind::ExitEffect, " ", 0, 6, false, "a b.ldf"),
      make(CommandKind::PresenceEffect, " ", 0, 0, false),
      make(CommandKind::PresenceEffect, " ", 9999, 1, false),
      make(CommandKind::PresenceEffect, " ", 60, -1, false),
      make(CommandKind::RunningText, "Tere, maailm!", 0, 0, false),
      make(CommandKind::RunningText, longText + "|", 0, 0, true),
      make(CommandKind::RunningText, "", 0, 0, true, ""),
      make(CommandKind::Hold, " ", 0, 0, false),
      make(CommandKind::Hold, " ", 9999, 0, true),
      make(CommandKind::Hold, " ", 30, 0, false, "\xE4ra.ldf"),
  };
  for (const DisplayCommand& c : cases) {
    const CommandLine line = formatCommandLine(c);
    bool clipped = true;
    const auto got = parseExact(line, clipped);
    ASSERT_TRUE(got) << line;
    expectSame(*got, c, line);
    EXPECT_FALSE(clipped) << line;
  }
}

TEST(CommandLineRoundTrip, KindsWithoutTextWriteOneBlank) {
  for (CommandKind kind :
       {CommandKind::ExitEffect, CommandKind::PresenceEffect, CommandKind::Hold}) {
    const auto got = parseExact(formatCommandLine(make(kind, "ignored", 1, 1, false)));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, " ");
  }
}

TEST(CommandLineFormat, EmptyStaticTextPutsTheFontAt49) {
  const CommandLine line = formatCommandLine(make(CommandKind::StaticText, "", 3, 0, false));
  EXPECT_EQ(line.substr(18, 4), "   0");
  EXPECT_EQ(line.substr(49), "font1.ldf");
}

// Only positions 0..4 (and 7..9 after "Tekst") decide the kind, byte for byte.
TEST(CommandLineParse, IdentifyingCharactersAlone) {
  const std::string fields = "    3    0    4       2 | abc |  | f.ldf";
  const std::string oddHeading = put("Staatiline tekst:" + fields, 5, "-ish heading");
  struct Case {
    std::string line;
    std::optional<CommandKind> want;
  } cases[] = {
      {oddHeading, CommandKind::StaticText},
      {"Staat", CommandKind::StaticText},
      {"Jooks", CommandKind::RunningText},
      {"Viide", CommandKind::Hold},
      {"Tekst..\xE4ra", CommandKind::ExitEffect},
      {"Tekst..ees", CommandKind::PresenceEffect},
      {"Tekst..eesoleku efekt:", CommandKind::PresenceEffect},
      {"Teksti \xC3\xA4ra mineku efekt:    1    0     3 |   |  | f.ldf", std::nullopt},  // UTF-8
      {"Teksti xyz efekt:    1    0     3 |   |  | f.ldf", std::nullopt},
      {"Tekst..ee", std::nullopt},  // shorter than positions 7..9
      {"Tekst", std::nullopt},
      {"staatiline tekst:" + fields, std::nullopt},
      {" Staatiline tekst:" + fields, std::nullopt},
      {"Staa", std::nullopt},
      {"", std::nullopt},
      {"# a heading typed by hand", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parseExact(c.line);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line;
    if (got) {
      EXPECT_EQ(got->kind, *c.want) << c.line;
    }
  }
  const auto odd = parseExact(oddHeading);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->text, "abc");
  EXPECT_EQ(odd->seconds, 4);
  EXPECT_EQ(odd->effect, 2);
  EXPECT_EQ(odd->fontFile, "f.ldf");
}

// The flag is set only by its own letter at its own position.
TEST(CommandLineParse, FlagsByLetterAndPosition) {
  struct Case {
    const char* base;
    std::size_t pos;
    char letter;
  } kinds[] = {
      {"Staatiline tekst:    3    0    4       2 | abc |  | f.ldf", 33, 'E'},
      {"Jooksev tekst:    3    0    0   | abc |  | f.ldf", 31, 'V'},
      {"Viide:    1    0    4     |   |  | f.ldf", 24, 'P'},
  };
  for (const Case& k : kinds) {
    for (char c : {k.letter, ' ', 'X', static_cast<char>(k.letter + 32), '1'}) {
      std::string line = k.base;
      line[k.pos] = c;
      const auto got = parseExact(line);
      ASSERT_TRUE(got) << line;
      EXPECT_EQ(got->flag, c == k.letter) << line;
      EXPECT_EQ(got->text.size(), got->kind == CommandKind::Hold ? 1u : 3u) << line;
    }
    // The letter one position off does not count.
    std::string shifted = k.base;
    shifted[k.pos - 1] = k.letter;
    EXPECT_FALSE(parseExact(shifted)->flag) << shifted;
  }
}

// A number field is read from exactly its own characters: blanks around the digits and a sign
// are allowed, anything else ends the number.
TEST(CommandLineNumbers, ReadsOnlyItsOwnCharacters) {
  struct Case {
    const char* field;
    int want;
  } cases[] = {{"   5", 5},    {"5   ", 5}, {"  +7", 7}, {"  -3", -3},  {"    ", 0}, {"12ab", 12},
               {"+", 0},       {"-", 0},    {" - 5", 0}, {"\t 42", 42}, {"0007", 7}, {"9999", 9999},
               {"-999", -999}, {"x123", 0}, {"", 0},     {" 1 2", 1},   {"++1", 0}};
  for (auto [field, want] : cases) EXPECT_EQ(readNumberField(field), want) << '"' << field << '"';
}

// The fields of a line are read from their own positions: the characters between fields are
// never looked at, so digits there do not run into a number.
TEST(CommandLineNumbers, FieldsInsideALine) {
  const std::string staticLine = "Staatiline tekst:    3    0    4       2 | abc |  | f.ldf";
  const std::string presence = "Teksti eesoleku efekt:    1    0    1    4   |   |  | f.ldf";
  struct Case {
    std::string line;
    int seconds, effect;
  } cases[] = {
      {put(put(put(staticLine, 18, "3   "), 28, "4   "), 37, "2  "), 4, 2},
      {put(put(put(staticLine, 18, "  +3"), 28, "  12"), 37, " +6"), 12, 6},
      {put(put(staticLine, 28, "+004"), 37, "  +"), 4, 0},
      {put(put(staticLine, 28, "9999"), 37, "-12"), 9999, -12},
      {put(put(staticLine, 28, "    "), 37, "   "), 0, 0},
      {put(put(put(staticLine, 27, "9"), 32, "9"), 36, "9"), 4, 2},
      {put(put(presence, 37, "5"), 42, "7"), 4, 1},
      {put(put(presence, 33, "  -1"), 38, "99  "), 99, -1},
  };
  for (const Case& c : cases) {
    const auto got = parseExact(c.line);
    ASSERT_TRUE(got) << c.line;
    EXPECT_EQ(got->seconds, c.seconds) << c.line;
    EXPECT_EQ(got->effect, c.effect) << c.line;
    EXPECT_EQ(got->fontFile, "f.ldf") << c.line;
  }
}

// A spare text with a matching length is skipped: the same text and font as without it.
TEST(CommandLineParse, SkipsTheSpareText) {
  const auto plain = parseExact("Staatiline tekst:    5    0    4       2 | Tere! |  | font1.ldf");
  const auto spare =
      parseExact("Staatiline tekst:    5    7    4       2 | Tere! | x | y z | font1.ldf");
  const auto running = parseExact("Jooksev tekst:    2    3    0  V| ab | ||| | f.ldf");
  ASSERT_TRUE(plain && spare && running);
  EXPECT_EQ(spare->text, plain->text);
  EXPECT_EQ(spare->fontFile, plain->fontFile);
  EXPECT_EQ(running->text, "ab");
  EXPECT_EQ(running->fontFile, "f.ldf");
}

// Lines that break their own limits are clipped to what the line holds and flagged.
TEST(CommandLineParse, ClipsMalformedLines) {
  const std::string hugeFont(100000, 'f');
  struct Case {
    std::string line;
    std::string text, font;
    int seconds;
  } cases[] = {
      // Negative lengths count as 0.
      {"Staatiline tekst:   -5    0    4       2 | abc |  | f.ldf", "", " | f.ldf", 4},
      {"Staatiline tekst:    3   -2    4       2 | abc |  | f.ldf", "abc", "f.ldf", 4},
      // Lengths past the end of the line are cut to what it holds.
      {"Staatiline tekst: 9999    0    4       2 | abc |  | f.ldf", "abc |  | f.ldf", "", 4},
      {"Staatiline tekst:    3 9999    4       2 | abc |  | f.ldf", "abc", "", 4},
      {"Jooksev tekst:  100    0    0  V| ab", "ab", "", 0},
      // Lines that end inside the fixed fields or before the font name.
      {"Staatiline tekst:", "", "", 0},
      {"Staatiline tekst:    5    0    4", "", "", 4},
      {"Staatiline tekst:    5    0   ", "", "", 0},
      {"Staatiline tekst:    5    0    4       2 | Ter", "Ter", "", 4},
      {"Staatiline tekst:    5    0    4       2 | Tere! |", "Tere!", "", 4},
      {"Teksti eesoleku efekt:    1    0    1   ", "", "", 0},
      {"Viide:    1    0    4", "", "", 4},
  };
  for (const Case& c : cases) {
    bool clipped = false;
    const auto got = parseExact(c.line, clipped);
    ASSERT_TRUE(got) << c.line;
    EXPECT_TRUE(clipped) << c.line;
    EXPECT_EQ(got->text, c.text) << c.line;
    EXPECT_EQ(got->fontFile, c.font) << c.line;
    EXPECT_EQ(got->seconds, c.seconds) << c.line;
  }
  // A font file name of any length is kept whole and is not a fault of the line.
  bool clipped = true;
  const auto huge = parseExact("Viide:    1    0    4   P |   |  | " + hugeFont, clipped);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->fontFile, hugeFont);
  EXPECT_FALSE(clipped);
}

// Every prefix of every written line is read without leaving the line; AddressSanitizer guards
// the end of each exactly sized copy.
TEST(CommandLineParse, EveryPrefixStaysInsideTheLine) {
  std::vector<std::string> lines;
  for (const Example& e : examples()) lines.push_back(e.line);
  lines.push_back(formatCommandLine(make(CommandKind::StaticText, "", 1, 1, false, "")));
  for (const std::string& line : lines) {
    for (std::size_t n = 0; n <= line.size(); ++n) {
      const std::string prefix = line.substr(0, n);
      bool clipped = false;
      const auto got = parseExact(prefix, clipped);
      if (!got) continue;
      EXPECT_NE(prefix.find(got->text), std::string::npos) << prefix;
      EXPECT_TRUE(prefix.ends_with(got->fontFile)) << prefix;
      if (n < line.size() - 9) {
        EXPECT_TRUE(clipped) << prefix;  // ends before "font1.ldf"
      }
    }
  }
}

}  // namespace
}  // namespace nelvik::script
