// One line of a terminal drawn again and again in place (the upload's and the export's
// progress), with or without escape sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nelvik::cli {

// The characters of UTF-8 text (each takes one column in the lines drawn here).
inline std::size_t characterCount(std::string_view utf8) {
  std::size_t characters = 0;
  for (unsigned char c : utf8) characters += (c & 0xC0) != 0x80;
  return characters;
}

// A line drawn over the one before it, the cursor on that line. A terminal that reads escapes
// gets "back to the start, erase to the end" ("\r\x1b[K") before the line. One that does not (a
// console without escape processing would show the escape byte as a box and "[K" as text) gets
// "\r", the line, and blanks over what is left of a longer line before. `shownBefore`: the
// characters of the line drawn before (0 for none), set to this one's.
inline std::string redrawLine(std::string_view line, bool escapes, std::size_t& shownBefore) {
  const std::size_t shown = characterCount(line);
  std::string out = escapes ? "\r\x1b[K" : "\r";
  out += line;
  if (!escapes && shown < shownBefore) out.append(shownBefore - shown, ' ');
  shownBefore = shown;
  return out;
}

// Wipes out a line drawn with redrawLine and leaves the cursor at its start.
inline std::string eraseLine(bool escapes, std::size_t& shownBefore) {
  std::string out = escapes ? "\r\x1b[K" : "\r" + std::string(shownBefore, ' ') + "\r";
  shownBefore = 0;
  return out;
}

}  // namespace nelvik::cli
