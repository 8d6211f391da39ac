// File names with Estonian letters on the command line of nelvik-cli.exe: Windows hands main()
// its arguments in the ANSI code page (1252 here, where "š" is another byte than in UTF-8), so
// the program must read them again as UTF-16, and open the file by those letters.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/win32/wide.h"
#include "tests/temp_dir.h"

namespace nelvik {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  DWORD exitCode = 0;
  std::string output;  // standard output and error
};

// Starts nelvik-cli.exe with `arguments` (UTF-16, as typed into a console) in `folder` and waits
// for it to end (two minutes at the most).
CliRun runCli(const fs::path& folder, const std::wstring& arguments) {
  const fs::path program = fs::absolute(fs::path(NELVIK_CLI_PATH));
  std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
  const fs::path log = folder / L"cli.log";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  CliRun run;
  run.exitCode = 999;
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     folder.c_str(), &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
      GetExitCodeProcess(process.hProcess, &run.exitCode);
    else
      TerminateProcess(process.hProcess, 998);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "nelvik-cli.exe does not start: "
                  << platform::win32::systemMessage(GetLastError());
  }
  CloseHandle(out);
  std::ifstream in(log, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

// The same script under a plain name and under one with Estonian letters (and a blank) gives
// the same frames; a name that is not there fails, so the run does see the file it is given.
TEST(Win32Arguments, NelvikCliOpensAFileNamedWithEstonianLetters) {
  EXPECT_NE(GetACP(), 65001u) << "the ANSI code page is UTF-8: nothing would be lost anyway";
  testing::TempDir dir("nelvik-win32-arguments");
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "font1.ldf");
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "five_kinds.txt", dir.path / "plain.txt");
  const std::wstring estonian = L"\u00F5\u00E4\u00F6\u00FC\u0161\u017E \u00D5\u0160.txt";
  fs::copy_file(dir.path / "plain.txt", dir.path / estonian);

  const CliRun plain = runCli(dir.path, L"frames plain.txt");
  ASSERT_EQ(plain.exitCode, 0u) << plain.output;
  ASSERT_NE(plain.output.find("frameCount "), std::string::npos) << plain.output;
  ASSERT_EQ(plain.output.find("frameCount 0\n"), std::string::npos) << plain.output;

  const CliRun named = runCli(dir.path, L"frames \"" + estonian + L"\"");
  EXPECT_EQ(named.exitCode, 0u) << named.output;
  EXPECT_EQ(named.output, plain.output);

  const CliRun missing = runCli(dir.path, L"frames \"\u00F5\u00E4\u00F6\u00FC\u0161\u017E.txt\"");
  EXPECT_NE(missing.exitCode, 0u) << missing.output;
  // The message names the file by its letters (UTF-8), not by question marks.
  EXPECT_NE(missing.output.find(platform::win32::narrow(L"\u00F5\u00E4\u00F6\u00FC\u0161\u017E")),
            std::string::npos)
      << missing.output;
}

// The font commands by names in Estonian letters: a BDF imported to the .ldf of the same name
// (the default output), and that font shown; the drawing equals the one of a plain-named copy.
TEST(Win32Arguments, FontCommandsKeepNamesInEstonianLetters) {
  testing::TempDir dir("nelvik-win32-font-names");
  const std::wstring stem = L"\u0161rift \u00F5\u017E";  // šrift õž
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "tiny.bdf", dir.path / (stem + L".bdf"));
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "plain.ldf");
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / (stem + L"7.ldf"));

  const CliRun imported = runCli(dir.path, L"font import-bdf \"" + stem + L".bdf\"");
  EXPECT_EQ(imported.exitCode, 0u) << imported.output;
  EXPECT_TRUE(fs::is_regular_file(dir.path / (stem + L".ldf"))) << imported.output;

  const CliRun plain = runCli(dir.path, L"font show plain.ldf --text Tere");
  ASSERT_EQ(plain.exitCode, 0u) << plain.output;
  const CliRun named = runCli(dir.path, L"font show \"" + stem + L"7.ldf\" --text Tere");
  EXPECT_EQ(named.exitCode, 0u) << named.output;
  EXPECT_EQ(named.output, plain.output);
}

// Inside this test program: the arguments are the words of the UTF-16 command line, and an argv
// that does not match it in count (main() given other words) is taken as it came.
TEST(Win32Arguments, ProgramArgumentsFollowTheWideCommandLine) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(wide, nullptr);
  std::vector<std::string> ansi;
  for (int i = 0; i < count; ++i) ansi.push_back("ansi" + std::to_string(i));
  std::vector<char*> argv;
  for (std::string& a : ansi) argv.push_back(a.data());
  const std::vector<std::string> got = platform::programArguments(count, argv.data());
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(got[i], platform::win32::narrow(wide[i])) << i;
  LocalFree(wide);

  ansi.push_back("one more");
  argv.push_back(ansi.back().data());
  for (std::size_t i = 0; i < ansi.size(); ++i) argv[i] = ansi[i].data();  // after the growth
  EXPECT_EQ(platform::programArguments(count + 1, argv.data()), ansi);
}

}  // namespace
}  // namespace nelvik
