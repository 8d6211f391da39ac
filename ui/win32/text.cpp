// Text at the edge of the W functions: code page 1257 <-> UTF-16. The only place of the window
// layer where text changes encoding, so Estonian letters show right whatever ANSI code page the
// Windows has. (Paths, UTF-8 <-> UTF-16, go through platform/win32/wide.h.)
#include <windows.h>

#include "platform/codepage.h"
#include "ui/win32/win32_private.h"

namespace nelvik::ui::win32 {

namespace {

// Private-use home of the bytes that code page 1257 leaves unassigned.
constexpr char32_t kUnassignedBase = 0xF700;

}  // namespace

std::wstring toWide(std::string_view cp1257) {
  std::wstring out;
  out.reserve(cp1257.size());
  for (char c : cp1257) {
    const auto byte = static_cast<unsigned char>(c);
    char32_t u = platform::cp1257ToUnicode(byte);
    if (u == 0xFFFD) u = kUnassignedBase + byte;
    out += static_cast<wchar_t>(u);  // every code page 1257 character lies in the BMP
  }
  return out;
}

std::string fromWide(std::wstring_view utf16, bool* whole) {
  if (whole) *whole = true;
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t u = static_cast<char16_t>(utf16[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size()) {
      ++i;  // a character outside the BMP: never in code page 1257
      out += '?';
      if (whole) *whole = false;
      continue;
    }
    if (u >= kUnassignedBase && u <= kUnassignedBase + 0xFF &&
        platform::cp1257ToUnicode(static_cast<unsigned char>(u - kUnassignedBase)) == 0xFFFD) {
      out += static_cast<char>(u - kUnassignedBase);
      continue;
    }
    const int byte = platform::unicodeToCp1257(u);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    if (byte < 0 && whole) *whole = false;
  }
  return out;
}

}  // namespace nelvik::ui::win32
