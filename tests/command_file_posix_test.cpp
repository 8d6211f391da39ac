// Command files on POSIX systems: FIFOs and devices are refused before they are opened, a save
// through a symbolic link keeps the link and the permissions, and a write cut short by the file
// size limit keeps the old file. (The rest of the command-file tests, in command_file_test.cpp,
// run on every system.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script/command_file.h"
#include "tests/temp_dir.h"
#include "tests/watched_fifo.h"

namespace nelvik::script {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<CommandLine>;

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(CommandFileSave, KeepsPermissionsLinksAndOtherFiles) {
  TempDir dir;
  const std::string real = dir / "real.txt", link = dir / "link.txt";
  writeFile(real, "old\r\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_symlink("real.txt", link);
  // A file of the user's that happens to have the temporary file's first-choice name.
  writeFile(real + ".nelvik-save", "someone else's\n");

  ASSERT_TRUE(writeCommandFile(link, Lines{"new"}).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(real), "new\r\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(readFile(real + ".nelvik-save"), "someone else's\n");
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"link.txt", "real.txt", "real.txt.nelvik-save"}));
}

// A write that fails half way (here: the file size limit of the process, which holds for root
// too) leaves the old file exactly as it was and no temporary file behind.
TEST(CommandFileSave, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir / "s.txt";
  const std::string old = "Viide:    1    0    4   P |   |  | font1.ldf\r\n";
  writeFile(path, old);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);  // fail the write instead of the process
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const platform::Result result = writeCommandFile(path, Lines(100, std::string(200, 'z')));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.detail.rfind(path + ": cannot write: ", 0), 0u) << result.detail;
  EXPECT_EQ(readFile(path), old);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"s.txt"});
}

// Only a regular file is opened: a FIFO would wait for a writer for ever, and a device such as
// /dev/zero never ends. Each is refused with a message that says what it is.
TEST(CommandFileRead, RefusesWhatIsNotARegularFileBeforeOpeningIt) {
  TempDir dir;
  testing::WatchedFifo fifo(dir / "fifo.txt");
  fs::create_symlink(fifo.path(), dir / "link-to-fifo.txt");
  struct Case {
    std::string path;
    platform::InputFailure failure;
    const char* says;
  } cases[] = {
      {fifo.path(), platform::InputFailure::NotRegular, "FIFO"},
      {dir / "link-to-fifo.txt", platform::InputFailure::NotRegular, "FIFO"},
      {"/dev/zero", platform::InputFailure::NotRegular, "character device"},
      {dir.path.string(), platform::InputFailure::NotRegular, "folder"},
      {dir / "missing.txt", platform::InputFailure::Missing, "cannot open the command file"}};
  for (const Case& c : cases) {
    const CommandFileRead read = readCommandFileChecked(c.path);
    EXPECT_FALSE(read.lines) << c.path;
    EXPECT_EQ(read.file.failure, c.failure) << c.path;
    EXPECT_NE(read.message.find(c.path + ": "), std::string::npos) << read.message;
    EXPECT_NE(read.message.find(c.says), std::string::npos) << read.message;
  }
  EXPECT_FALSE(fifo.openedForReading());
}

}  // namespace
}  // namespace nelvik::script
