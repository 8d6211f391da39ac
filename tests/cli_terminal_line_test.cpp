// The progress line drawn in place, on a terminal that reads escapes and on a console that does
// not: what each shows afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/terminal_line.h"

namespace nelvik::cli {
namespace {

// The one line a screen shows after `bytes`, as a console without escape processing draws them
// (every byte a character, "\r" back to the start) or as a terminal reads "\x1b[K" (erase to the
// end of the line). Trailing blanks are not shown.
std::string screenAfter(const std::string& bytes, bool readsEscapes) {
  std::u32string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      column = 0;
      continue;
    }
    if (readsEscapes && bytes.compare(i, 3, "\x1b[K") == 0) {
      line.resize(column);
      i += 2;
      continue;
    }
    // One character a column: the lead byte of a UTF-8 character takes it.
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) continue;
    if (column >= line.size()) line.resize(column + 1, U' ');
    line[column++] = static_cast<unsigned char>(bytes[i]);
  }
  std::string shown;
  for (char32_t c : line) shown += c < 0x80 ? static_cast<char>(c) : '?';
  return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

// A line shorter than the one before leaves nothing of it behind ("5 s left" over "15 s
// leftt"), and a console that shows escapes as text is given none.
TEST(TerminalLine, ARedrawLeavesNothingOfTheLineBefore) {
  const std::vector<std::string> lines = {"Kustutan m\xC3\xA4lu [....] 15.0 s left",
                                          "Saadan [##..] 9.5 s left", "Valmis [####]",
                                          "Saadan [#...] 12.0 s of erase left"};
  for (bool escapes : {false, true}) {
    SCOPED_TRACE(escapes ? "reads escapes" : "no escapes");
    std::string bytes;
    std::size_t shownBefore = 0;
    for (const std::string& line : lines) {
      bytes += redrawLine(line, escapes, shownBefore);
      std::string want;
      for (char c : line) want += static_cast<unsigned char>(c) < 0x80 ? c : '?';
      want.erase(std::remove(want.begin(), want.end(), '?'), want.end());
      std::string shown = screenAfter(bytes, escapes);
      shown.erase(std::remove(shown.begin(), shown.end(), '?'), shown.end());
      EXPECT_EQ(shown, want) << "after: " << line;
    }
    EXPECT_EQ(bytes.find('\x1b') == std::string::npos, !escapes);
    bytes += eraseLine(escapes, shownBefore);
    EXPECT_EQ(screenAfter(bytes, escapes), "");
    EXPECT_EQ(bytes.find('\x1b') == std::string::npos, !escapes);
  }
}

}  // namespace
}  // namespace nelvik::cli
