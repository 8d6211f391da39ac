// Conversion between the engine's code page 1257 bytes and UTF-8, used only at the edges
// (terminal, command-line arguments, the window toolkit).
#pragma once

#include <string>
#include <string_view>

namespace nelvik::script {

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

}  // namespace nelvik::script
