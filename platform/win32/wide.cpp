/*
 * Converts between UTF-8 and UTF-16 with the system's code-page functions, and turns a Windows
 * error code into one line of UTF-8. Each conversion makes two calls: the first, with no buffer,
 * returns the output length; the second fills a string of exactly that size.
 */
#include "platform/win32/wide.h"

#include <windows.h>

namespace nelvik::platform::win32 {

std::wstring widen(std::string_view utf8) {
  // An explicit zero length would make the call fail, so empty input returns at once.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string systemMessage(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length ? narrow(std::wstring_view(buffer, length)) : "system error";
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate `buffer`, so it is freed with
  // LocalFree after narrow has copied the text.
  if (buffer) ::LocalFree(buffer);
  // The system's text ends in CR LF (and sometimes a blank or a full stop before it).
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text + " (" + std::to_string(error) + ")";
}

}  // namespace nelvik::platform::win32
