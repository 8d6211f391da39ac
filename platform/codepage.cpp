/*
 * Converts between code page 1257 bytes and UTF-8 through one 128-entry table for bytes
 * 0x80..0xFF, while bytes below 0x80 map to themselves both ways. cp1257ToUtf8 passes each byte
 * through cp1257ToUnicode and appendUtf8. utf8ToCp1257 passes each sequence through decodeUtf8 and
 * then unicodeToCp1257, which searches the table. escapeControls checks UTF-8 with its own rules,
 * writes each byte it rejects as \xNN, and leaves the rest of the text unchanged.
 */
#include "platform/codepage.h"

#include <array>
#include <cstdint>

namespace nelvik::platform {
namespace {

// Marks both the unassigned slots of the table and a malformed UTF-8 sequence; unicodeToCp1257
// turns it into -1, so a decoding failure and an unmappable character end up alike.
constexpr char32_t kNone = 0xFFFD;

// Bytes 0x80..0xFF of code page 1257 (Baltic).
constexpr std::array<char32_t, 128> kHigh = {
    0x20AC, kNone,  0x201A, kNone,  0x201E, 0x2026, 0x2020, 0x2021,  // 80
    kNone,  0x2030, kNone,  0x2039, kNone,  0x00A8, 0x02C7, 0x00B8,  // 88
    kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kNone,  0x2122, kNone,  0x203A, kNone,  0x00AF, 0x02DB, kNone,   // 98
    0x00A0, kNone,  0x00A2, 0x00A3, 0x00A4, kNone,  0x00A6, 0x00A7,  // A0
    0x00D8, 0x00A9, 0x0156, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00C6,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00F8, 0x00B9, 0x0157, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00E6,  // B8
    0x0104, 0x012E, 0x0100, 0x0106, 0x00C4, 0x00C5, 0x0118, 0x0112,  // C0
    0x010C, 0x00C9, 0x0179, 0x0116, 0x0122, 0x0136, 0x012A, 0x013B,  // C8
    0x0160, 0x0143, 0x0145, 0x00D3, 0x014C, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x0172, 0x0141, 0x015A, 0x016A, 0x00DC, 0x017B, 0x017D, 0x00DF,  // D8
    0x0105, 0x012F, 0x0101, 0x0107, 0x00E4, 0x00E5, 0x0119, 0x0113,  // E0
    0x010D, 0x00E9, 0x017A, 0x0117, 0x0123, 0x0137, 0x012B, 0x013C,  // E8
    0x0161, 0x0144, 0x0146, 0x00F3, 0x014D, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x0173, 0x0142, 0x015B, 0x016B, 0x00FC, 0x017C, 0x017E, 0x02D9,  // F8
};

// Writes cp in one to four bytes by its size, for example U+0160 (under 0x800) as 0xC5 0xA0. Every
// value it gets here comes from the table and is below U+10000.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`, advancing it; returns kNone for a malformed one. Overlong
// forms, surrogates and values past U+10FFFF are malformed: an overlong "\xC0\x8D" must not
// smuggle a CR into a command line.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  // Needs i < s.size(). It always consumes at least the lead byte, so a caller's loop always moves
  // on.
  const auto lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07;
  } else {
    // A lone continuation byte (0x80..0xBF) or a lead of 0xF8..0xFF consumes just that one byte.
    return kNone;
  }
  for (int k = 0; k < extra; ++k) {
    // On a bad or missing continuation byte, i stays on it, so that byte is read again as the next
    // lead.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kNone;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};  // by number of extra bytes
  // kSmallest is indexed by the count of extra bytes. For example, "\xE0\x80\xAF" builds cp 0x2F,
  // which is under 0x800 and so is overlong.
  if (cp < kSmallest[extra] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return kNone;
  return cp;
}

}  // namespace

char32_t cp1257ToUnicode(unsigned char byte) {
  return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

int unicodeToCp1257(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  if (codePoint == kNone) return -1;
  // A linear search in which the first match wins. kNone was turned away above because it fills
  // several slots and would otherwise map to the first unassigned byte.
  for (int k = 0; k < 128; ++k)
    if (kHigh[k] == codePoint) return 0x80 + k;
  return -1;
}

std::string cp1257ToUtf8(std::string_view bytes) {
  std::string out;
  // Only an estimate: a high byte can grow to three UTF-8 bytes.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) appendUtf8(out, cp1257ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8ToCp1257(std::string_view utf8, bool* lossless) {
  std::string out;
  out.reserve(utf8.size());
  bool ok = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const int byte = unicodeToCp1257(decodeUtf8(utf8, i));
    if (byte < 0) ok = false;
    // Each consumed sequence yields exactly one byte, so the output is never longer than the
    // input.
    out += static_cast<char>(byte < 0 ? '?' : byte);
  }
  if (lossless) *lossless = ok;
  return out;
}

std::string escapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto escape = [&out](unsigned char b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F)
        escape(b);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of the sequence a lead byte starts, and the smallest code point it may hold
    // (longer forms of smaller ones are malformed).
    std::size_t length = 0;
    char32_t cp = 0, least = 0;
    // Leads C0, C1 and F5..FF match no range and keep length 0. E0 and F0 still need the check
    // against least.
    if (b >= 0xC2 && b <= 0xDF) length = 2, cp = b & 0x1F, least = 0x80;
    if (b >= 0xE0 && b <= 0xEF) length = 3, cp = b & 0x0F, least = 0x800;
    if (b >= 0xF0 && b <= 0xF4) length = 4, cp = b & 0x07, least = 0x10000;
    // A sequence that would run past the end of the text is malformed.
    bool wellFormed = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      wellFormed = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    wellFormed = wellFormed && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!wellFormed) {
      // Only the lead is escaped. Its continuation bytes then fail one by one as leads and are
      // escaped in turn.
      escape(b);
      ++i;
      continue;
    }
    // Such code points come only from C2 80..C2 9F, and both bytes are escaped.
    if (cp <= 0x9F) {  // C1 controls: some terminals act on them as on ESC sequences
      for (std::size_t k = 0; k < length; ++k) escape(static_cast<unsigned char>(utf8[i + k]));
    } else {
      out.append(utf8.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace nelvik::platform
