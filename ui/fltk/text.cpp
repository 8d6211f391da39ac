// Texts cross between code page 1257 (the program's) and UTF-8 (FLTK's) only here.
#include "ui/fltk/fltk_private.h"

#include "platform/codepage.h"

namespace nelvik::ui::fltk_backend {

std::string toUtf8(std::string_view cp1257) {
  return platform::cp1257ToUtf8(cp1257);
}

std::string fromUtf8(std::string_view utf8) {
  return platform::utf8ToCp1257(utf8);
}

std::string labelText(std::string_view cp1257) {
  std::string out;
  // Doubling after conversion works byte by byte: '@' is one ASCII byte, and UTF-8 multi-byte
  // sequences only use bytes of 0x80 and above.
  for (char c : toUtf8(cp1257)) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

std::string plainLabel(std::string_view utf8Label) {
  std::string plain;
  for (std::size_t i = 0; i < utf8Label.size(); ++i) {
    plain += utf8Label[i];
    // Only the second '@' of a pair is skipped, so "a@@@b" becomes "a@@b" and a lone '@' is kept.
    if (utf8Label[i] == '@' && i + 1 < utf8Label.size() && utf8Label[i + 1] == '@') ++i;
  }
  return fromUtf8(plain);
}

}  // namespace nelvik::ui::fltk_backend
