// Conversion between the program's code page 1257 text and Unicode (UTF-8), used only at the
// edges (terminal, command-line arguments, the window toolkit, file names).
#pragma once

#include <string>
#include <string_view>

namespace nelvik::platform {

// Every byte has a character; the twelve bytes that code page 1257 leaves unassigned become
// U+FFFD.
std::string cp1257ToUtf8(std::string_view bytes);

// Characters that code page 1257 cannot hold, and malformed UTF-8, become '?'. When `lossless`
// is given it is set to false if that happened.
std::string utf8ToCp1257(std::string_view utf8, bool* lossless = nullptr);

// The Unicode code point of a code page 1257 byte (U+FFFD for the unassigned ones), and back
// (-1 when the code point has no byte).
char32_t cp1257ToUnicode(unsigned char byte);
int unicodeToCp1257(char32_t codePoint);

// UTF-8 text that quotes bytes of an input file, made safe for a terminal: control characters
// (bytes 0x00..0x1F and 0x7F, and U+0080..U+009F) and bytes that are not well-formed UTF-8 are
// written as \xNN, so an escape sequence in a file never reaches the terminal and a NUL does not
// end a message early. Every other character stays as it is.
std::string escapeControls(std::string_view utf8);

}  // namespace nelvik::platform
