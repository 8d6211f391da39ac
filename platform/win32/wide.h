// Text at the edge of the Windows API. Paths and command-line arguments inside the program are
// UTF-8 std::string; the W (UTF-16) functions take wide strings. The conversions live here
// only, so a file name with "õ" or "š" means the same file whatever the ANSI code page of the
// Windows the program runs on.
#pragma once

#include <string>
#include <string_view>

namespace nelvik::platform::win32 {

// UTF-8 -> UTF-16. A byte sequence that is not UTF-8 becomes U+FFFD where it breaks.
std::wstring widen(std::string_view utf8);

// UTF-16 -> UTF-8. A lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// What the system says about an error code from GetLastError(), in UTF-8, one line, with the
// number: "Access is denied. (5)".
std::string systemMessage(unsigned long error);

}  // namespace nelvik::platform::win32
