// The Windows services as the portable code sees them: port numbers name \\.\COMn devices,
// text crosses the W functions as UTF-16 without loss, and sends to what is no serial port
// fail before anything is written. (Sends through a real line are checked from the Linux side,
// wine_host_test, with a pseudo-terminal mapped as the COM port.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/link.h"
#include "platform/file.h"
#include "platform/port_lock.h"
#include "platform/serial.h"
#include "platform/win32/wide.h"
#include "tests/temp_dir.h"

namespace nelvik {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::wstring> names(const fs::path& folder) {
  std::vector<std::wstring> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().wstring());
  std::sort(out.begin(), out.end());
  return out;
}

// A file name is UTF-8 inside the program and reaches the disk as the same letters (through
// the W functions), whatever the ANSI code page; a replaced file is whole with the new bytes,
// and nothing of the temporary file is left, also when the replacement fails.
TEST(Win32Files, ReplaceFileByUtf8NameKeepsEverythingElse) {
  testing::TempDir dir("nelvik-win32-file");
  const fs::path folder = dir.path;
  struct Case {
    const char* what;
    std::string name;       // UTF-8, relative to the folder
    const wchar_t* onDisk;  // the name the system shows
    const char* before;     // the file's bytes before the replacement; nullptr: no file
  } cases[] = {
      {"new file", "uus.txt", L"uus.txt", nullptr},
      {"replaced file", "vana.txt", L"vana.txt", "old\r\n"},
      {"Estonian letters", "\xC3\xB5nne \xC5\xA1okk.txt", L"\u00F5nne \u0161okk.txt", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path onDisk = folder / c.onDisk;
    if (c.before) std::ofstream(onDisk, std::ios::binary) << c.before;
    const std::string utf8Path = platform::win32::narrow(folder.wstring()) + "\\" + c.name;
    const platform::Result r = platform::replaceFile(utf8Path, std::string_view("new\r\n"));
    ASSERT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(slurp(onDisk), "new\r\n");
  }
  EXPECT_EQ(names(folder),
            (std::vector<std::wstring>{L"uus.txt", L"vana.txt", L"\u00F5nne \u0161okk.txt"}));

  // Failures name the file, leave what was there, and leave no temporary file.
  fs::create_directory(folder / "kaust.txt");
  const std::string base = platform::win32::narrow(folder.wstring()) + "\\";
  for (const std::string& target : {base + "kaust.txt", base + "puudub\\s.txt", std::string()}) {
    const platform::Result r = platform::replaceFile(target, std::string_view("x"));
    EXPECT_EQ(r.kind, platform::ResultKind::WriteFailed) << target;
    EXPECT_EQ(r.detail.rfind(target + ": cannot write: ", 0), 0u) << r.detail;
  }
  EXPECT_TRUE(fs::is_directory(folder / "kaust.txt"));
  EXPECT_EQ(names(folder).size(), 4u);
}

// The device NUL is written directly, as a user who names it expects; it is never replaced by
// a file (MoveFileExW over it would fail, and a file "NUL" cannot be made).
TEST(Win32Files, TheNullDeviceIsWrittenNotReplaced) {
  testing::TempDir dir("nelvik-win32-file");
  for (const std::string& name : {std::string("NUL"), std::string("\\\\.\\NUL"),
                                  platform::win32::narrow(dir.path.wstring()) + "\\nul.gif"}) {
    const platform::Result r = platform::replaceFile(name, std::string(100000, 'x'));
    EXPECT_TRUE(r.ok()) << name << ": " << r.detail;
  }
  EXPECT_TRUE(names(dir.path).empty());
}

// The plain names COM10..COM15 do not open on Windows; the device namespace form opens all.
TEST(Win32Ports, EveryPortNumberNamesTheDeviceNamespaceForm) {
  struct Case {
    int port;
    const char* device;
  } cases[] = {{1, "\\\\.\\COM1"},
               {9, "\\\\.\\COM9"},
               {10, "\\\\.\\COM10"},
               {12, "\\\\.\\COM12"},
               {15, "\\\\.\\COM15"}};
  for (const Case& c : cases) EXPECT_EQ(device::devicePathForPort(c.port), c.device) << c.port;
  for (int port : {0, 16, -1}) EXPECT_FALSE(device::devicePathForPort(port)) << port;
}

// What cannot be opened as a serial port fails as a port that is busy or missing, and
// names the device; an ordinary file opens but is no serial port and gets no byte.
TEST(Win32Ports, WhatIsNoSerialPortFailsBeforeWriting) {
  const std::vector<std::uint8_t> bytes(30, 'x');
  testing::TempDir dir("nelvik-win32-port");
  const std::string file = dir.file("not-a-port");
  std::ofstream(file, std::ios::binary).put('\0');
  for (const std::string& device : {std::string("\\\\.\\nelvik-no-such-port"), file}) {
    const platform::SendResult sent = platform::sendToPort(device, bytes);
    EXPECT_EQ(sent.kind, platform::ResultKind::PortUnavailable) << device;
    EXPECT_NE(sent.detail.find(device), std::string::npos) << sent.detail;
  }
  EXPECT_EQ(std::filesystem::file_size(file), 1u);
}

// One holder per port, whatever the spelling of its name, refused in the same process too;
// released, the port can be taken again; other ports are not affected.
TEST(Win32Ports, OneUploadLockPerPortByAnyName) {
  platform::PortLock first;
  const platform::Result taken = platform::lockPort("\\\\.\\COM3", first);
  ASSERT_TRUE(taken.ok()) << taken.detail;
  ASSERT_TRUE(first);
  for (const char* name : {"\\\\.\\COM3", "\\\\.\\com3", "COM3"}) {
    platform::PortLock again;
    const platform::Result refused = platform::lockPort(name, again);
    EXPECT_EQ(refused.kind, platform::ResultKind::PortUnavailable) << name;
    EXPECT_FALSE(again) << name;
    EXPECT_NE(refused.detail.find(name), std::string::npos) << refused.detail;
    EXPECT_NE(refused.detail.find("holds this port"), std::string::npos) << refused.detail;
  }
  platform::PortLock other;
  const platform::Result otherTaken = platform::lockPort("\\\\.\\COM13", other);
  EXPECT_TRUE(otherTaken.ok()) << otherTaken.detail;
  first.reset();
  platform::PortLock again;
  EXPECT_TRUE(platform::lockPort("COM3", again).ok());
}

TEST(Win32Text, Utf8AndUtf16RoundTrip) {
  struct Case {
    const char* utf8;
    const wchar_t* utf16;
  } cases[] = {
      {"", L""},
      {"nelvik.cfg", L"nelvik.cfg"},
      {"\xC3\xB5nnelikku uut aastat \xC5\xA1\xC5\xBE\xC3\xB6",
       L"\u00F5nnelikku uut aastat \u0161\u017E\u00F6"},
      {"\xF0\x9F\x99\x82", L"\U0001F642"},  // outside the BMP: a surrogate pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(narrow(c.utf16), c.utf8) << c.utf8;
  }
  // Bytes that are no UTF-8 become U+FFFD, never a cut string.
  const std::wstring broken = widen(
      "a\xFF"
      "b");
  EXPECT_EQ(broken.front(), L'a');
  EXPECT_EQ(broken.back(), L'b');
  EXPECT_NE(broken.find(L'\uFFFD'), std::wstring::npos);
}

}  // namespace
}  // namespace nelvik
