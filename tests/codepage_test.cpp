// Code page 1257 <-> UTF-8, checked against the C library's own converter.
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace nelvik::platform {
namespace {

// Converts with iconv; no value when iconv refuses the input.
std::optional<std::string> iconvConvert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string input = in;
  char out[64];
  char* inPtr = input.data();
  std::size_t inLeft = input.size();
  char* outPtr = out;
  std::size_t outLeft = sizeof out;
  const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(outPtr - out));
}

std::string utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(Codepage, AllBytesMatchTheCLibrary) {
  ASSERT_TRUE(iconvConvert("UTF-8", "CP1257", "A")) << "iconv has no CP1257";
  int assigned = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::optional<std::string> want = iconvConvert("UTF-8", "CP1257", byte);
    if (want) {
      ++assigned;
      EXPECT_EQ(cp1257ToUtf8(byte), *want) << "byte " << b;
    } else {
      EXPECT_EQ(cp1257ToUtf8(byte), "\xEF\xBF\xBD") << "byte " << b;  // U+FFFD
      EXPECT_EQ(cp1257ToUnicode(static_cast<unsigned char>(b)), 0xFFFDu) << "byte " << b;
    }
  }
  EXPECT_EQ(assigned, 244);  // twelve bytes of the page have no character
}

TEST(Codepage, EveryAssignedByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp1257ToUtf8(byte);
    if (cp1257ToUnicode(static_cast<unsigned char>(b)) == 0xFFFD) continue;
    bool lossless = false;
    EXPECT_EQ(utf8ToCp1257(utf8, &lossless), byte) << "byte " << b;
    EXPECT_TRUE(lossless) << "byte " << b;
    EXPECT_EQ(unicodeToCp1257(cp1257ToUnicode(static_cast<unsigned char>(b))), b);
  }
  const std::string estonian =
      "Tere! \xC3\x84\xC3\xA4\xC3\x95\xC3\xB5\xC3\x96\xC3\xB6\xC3\x9C\xC3\xBC"
      "\xC5\xA0\xC5\xA1\xC5\xBD\xC5\xBE";  // ÄäÕõÖöÜüŠšŽž
  EXPECT_EQ(utf8ToCp1257(estonian), "Tere! \xC4\xE4\xD5\xF5\xD6\xF6\xDC\xFC\xD0\xF0\xDE\xFE");
  EXPECT_EQ(cp1257ToUtf8(utf8ToCp1257(estonian)), estonian);
}

// Every character of the Basic Multilingual Plane maps to the byte the C library gives, or to
// none.
TEST(Codepage, EveryCharacterMatchesTheCLibrary) {
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;  // surrogates are no characters
    const std::optional<std::string> want = iconvConvert("CP1257", "UTF-8", utf8Of(cp));
    const int got = unicodeToCp1257(cp);
    if (want) {
      ASSERT_EQ(want->size(), 1u);
      EXPECT_EQ(got, static_cast<unsigned char>((*want)[0])) << std::hex << "U+" << +cp;
    } else {
      EXPECT_EQ(got, -1) << std::hex << "U+" << +cp;
    }
  }
}

// What the page cannot hold, and each malformed UTF-8 sequence, become one '?' and are
// reported. Overlong forms
// must not smuggle control bytes (NUL, CR, LF) into a command line.
TEST(Codepage, UnmappableAndMalformedBecomeQuestionMarks) {
  struct Case {
    std::string utf8, want;
  } cases[] = {
      {"\xE4\xB8\xAD", "?"},      // U+4E2D, no byte in the page
      {"\xEF\xBF\xBD", "?"},      // U+FFFD itself
      {"\xF0\x9F\x98\x80", "?"},  // U+1F600
      {"a\xC3", "a?"},            // cut short at the end
      {"\xC3"
       "a",
       "?a"},         // cut short before an ASCII byte
      {"\x80", "?"},  // a lone continuation byte
      {"\xFF", "?"},
      {"\xC0\x80", "?"},           // overlong NUL
      {"\xC0\x8D\xC0\x8A", "??"},  // overlong CR LF
      {"\xE0\x80\xAF", "?"},       // overlong '/'
      {"\xC1\xA4", "?"},           // overlong 'd'
      {"\xED\xA0\x80", "?"},       // a surrogate
      {"\xF4\x90\x80\x80", "?"},   // past U+10FFFF
  };
  for (const Case& c : cases) {
    bool lossless = true;
    const std::string got = utf8ToCp1257(c.utf8, &lossless);
    EXPECT_EQ(got, c.want) << c.utf8;
    EXPECT_FALSE(lossless) << c.utf8;
    EXPECT_EQ(got.find_first_of(std::string("\0\r\n", 3)), std::string::npos) << c.utf8;
  }
}

// Text quoted from a file on its way to a terminal: letters stay, everything a terminal could
// act on (C0 and C1 controls, DEL) and every byte that is not well-formed UTF-8 becomes \xNN.
TEST(EscapeControls, KeepsLettersEscapesTheRest) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Tere \xC3\x84ra \xE2\x82\xAC", "Tere \xC3\x84ra \xE2\x82\xAC"},  // Ä, €
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred\x07\x7F", "\\x1B[31mred\\x07\\x7F"},
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},          // U+009B, a C1 control
      {"\xC2\xA0", "\xC2\xA0"},  // U+00A0 is no control
      {"\x9B"
       "2J\xFF",
       "\\x9B2J\\xFF"},                     // bytes that are no UTF-8
      {"\xC0\x9B", "\\xC0\\x9B"},           // overlong
      {"\xE2\x82", "\\xE2\\x82"},           // cut short
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(escapeControls(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace nelvik::platform
