// Command files: every line is kept whatever its line end, and a save never destroys the old
// file.
#include "script/command_file.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nelvik::script {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<CommandLine>;

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(CommandFileParse, EveryLineEndKeepsEveryLine) {
  struct Case {
    std::string bytes;
    Lines want;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},          // as the program writes
      {"a\nb\n", {"a", "b"}},              // LF alone
      {"a\rb\r", {"a", "b"}},              // CR alone
      {"a\rXb\r", {"a", "Xb"}},            // a CR alone does not eat the next byte
      {"a\r\nb", {"a", "b"}},              // last line without a line end
      {"a", {"a"}},                        // no line end at all
      {"\r\n", {""}},                      // one empty line
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},  // an empty line inside is an empty entry
      {"a\r\r\nb", {"a", "", "b"}},        // CR, then CR LF
      {"a\n\r\nb", {"a", "", "b"}},
      {"\n\n", {"", ""}},
      {"\r\r", {"", ""}},
      {"\n\r", {"", ""}},  // LF then CR: two line ends, not one
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      // A line ends for good at its first NUL: the list shows no more, so nothing uses more.
      {std::string("a\0b\r\n", 5), {"a"}},
      {std::string("\0x\r\ny\0\0z\n\0", 11), {"", "y", ""}},
      {"Tere | \xE4\xF5 |\r\n", {"Tere | \xE4\xF5 |"}},  // bytes as they stand
  };
  for (const Case& c : cases) EXPECT_EQ(parseCommandFile(c.bytes), c.want) << c.bytes;
}

TEST(CommandFileParse, LongLinesStayWhole) {
  for (std::size_t n : {4999u, 5000u, 5001u, 10000u, 250000u}) {
    const std::string line(n, 'x');
    EXPECT_EQ(parseCommandFile(line + "\r\n" + "b\r\n"), (Lines{line, "b"})) << n;
    EXPECT_EQ(parseCommandFile("a\n" + line), (Lines{"a", line})) << n;
  }
}

TEST(CommandFileRead, ReadsTheFileAndFailsOnWhatIsNoFile) {
  TempDir dir;
  writeFile(dir / "s.txt", "one\r\ntwo\nthree");
  EXPECT_EQ(readCommandFile(dir / "s.txt"), (Lines{"one", "two", "three"}));
  writeFile(dir / "empty.txt", "");
  EXPECT_EQ(readCommandFile(dir / "empty.txt"), Lines{});
  EXPECT_FALSE(readCommandFile(dir / "missing.txt"));
  EXPECT_FALSE(readCommandFile(dir.path.string()));  // a folder opens but reads nothing
}

// A file past the limits is refused whole, with the limit in the message; up to the limits
// every line is read.
TEST(CommandFileRead, BoundsWhatOneFileMayHold) {
  TempDir dir;
  const std::string big = dir / "big.txt";
  writeFile(big, "");
  fs::resize_file(big, kMaxCommandFileBytes + 1);  // sparse: no disk space taken
  CommandFileRead read = readCommandFileChecked(big);
  EXPECT_FALSE(read.lines);
  EXPECT_EQ(read.file.failure, platform::InputFailure::TooLarge);
  EXPECT_NE(read.message.find("16 777 217 bytes is too large"), std::string::npos) << read.message;
  EXPECT_NE(read.message.find("at most 16 777 216 bytes and 100 000 lines"), std::string::npos)
      << read.message;

  fs::resize_file(big, kMaxCommandFileBytes);  // exactly at the limit: one line, cut at NUL
  EXPECT_EQ(readCommandFile(big), Lines{""});

  const std::string many = dir / "many.txt";
  writeFile(many, std::string(kMaxCommandFileLines, '\n') + "x");
  read = readCommandFileChecked(many);
  EXPECT_FALSE(read.lines);
  EXPECT_NE(read.message.find("too many lines for a command file (at most 100 000)"),
            std::string::npos)
      << read.message;
  for (const char* ends : {"\n", "\r\n", "\r"}) {
    std::string exact;
    for (std::size_t i = 0; i < kMaxCommandFileLines; ++i) exact += ends;
    writeFile(many, exact);
    const auto lines = readCommandFile(many);
    ASSERT_TRUE(lines) << ends;
    EXPECT_EQ(lines->size(), kMaxCommandFileLines);
  }
}

TEST(CommandFileSave, WritesCrLfAndReadsBackIdentical) {
  TempDir dir;
  const Lines list = {"Staatiline tekst:    5    0    4       2 | Tere! |  | font1.ldf", "",
                      "Teksti \xE4ra mineku efekt:    1    0     3 |   |  | font1.ldf",
                      std::string(20000, 'y'), "# a heading typed by hand"};
  const std::string path = dir / "s.txt";
  const platform::Result saved = writeCommandFile(path, list);
  ASSERT_TRUE(saved.ok()) << saved.detail;
  EXPECT_TRUE(saved.detail.empty());
  std::string want;
  for (const auto& line : list) want += line + "\r\n";
  EXPECT_EQ(readFile(path), want);
  EXPECT_EQ(readCommandFile(path), list);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"s.txt"});  // no temporary file left

  // Saving again replaces the content; an empty list gives an empty file.
  ASSERT_TRUE(writeCommandFile(path, Lines{}).ok());
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(readCommandFile(path), Lines{});
}

// Saves that cannot succeed leave what was there and say why, naming the file.
TEST(CommandFileSave, FailureKeepsWhatWasThere) {
  TempDir dir;
  fs::create_directory(dir.path / "folder.txt");
  writeFile(dir / "folder.txt/inside", "kept");
  writeFile(dir / "plain", "a file, not a folder");
  struct Case {
    std::string target;
  } cases[] = {
      {dir / "folder.txt"},            // the target is a folder
      {dir / "no-such-folder/s.txt"},  // the folder does not exist
      {dir / "plain/s.txt"},           // a file stands where the folder should be
      {""},
  };
  for (const Case& c : cases) {
    const platform::Result saved = writeCommandFile(c.target, Lines{"x"});
    EXPECT_FALSE(saved.ok()) << c.target;
    EXPECT_EQ(saved.detail.rfind(c.target + ": cannot write: ", 0), 0u) << saved.detail;
    EXPECT_EQ(saved.detail.find('\n'), std::string::npos) << saved.detail;
  }
  EXPECT_EQ(readFile(dir / "folder.txt/inside"), "kept");
  EXPECT_EQ(readFile(dir / "plain"), "a file, not a folder");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"folder.txt", "plain"}));
}

}  // namespace
}  // namespace nelvik::script
