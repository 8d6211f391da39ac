// The per-port lock: one holder per device, whatever name it is reached by, in this process or
// another, and nothing left behind by a program that is killed while it holds the lock.
#include "platform/port_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/temp_dir.h"

namespace nelvik::platform {
namespace {

namespace fs = std::filesystem;

// What a lock of `device` gets now; a lock it takes is released at once.
ResultKind kindOf(const std::string& device) {
  PortLock lock;
  const Result result = lockPort(device, lock);
  EXPECT_EQ(result.ok(), lock != nullptr) << device;
  return result.kind;
}

struct PortLockTest : ::testing::Test {
  testing::TempDir dir;
  std::string device = dir.file("ttyFAKE0");
  std::string other = dir.file("ttyFAKE1");
  void SetUp() override {
    std::ofstream(device).put('\0');
    std::ofstream(other).put('\0');
    fs::create_symlink(device, dir.file("COM1"));
  }
};

TEST_F(PortLockTest, OneHolderPerDeviceByAnyName) {
  PortLock held;
  const Result taken = lockPort(device, held);
  ASSERT_TRUE(taken.ok()) << taken.detail;
  ASSERT_TRUE(held);
  const struct {
    std::string name;
    ResultKind want;
  } cases[] = {
      {device, ResultKind::PortUnavailable},
      {dir.file("COM1"), ResultKind::PortUnavailable},  // a link to the held device
      {dir.file("./ttyFAKE0"), ResultKind::PortUnavailable},
      {other, ResultKind::Ok},
  };
  for (const auto& c : cases) EXPECT_EQ(kindOf(c.name), c.want) << c.name;

  // Refused: the detail names the device and says that the port is held, and a lock the caller
  // passes in keeps what it held.
  PortLock mine;
  ASSERT_TRUE(lockPort(other, mine).ok());
  PortLockHandle* const mineBefore = mine.get();
  const Result refused = lockPort(device, mine);
  EXPECT_EQ(refused.kind, ResultKind::PortUnavailable);
  EXPECT_NE(refused.detail.find(device), std::string::npos) << refused.detail;
  EXPECT_NE(refused.detail.find("holds the port"), std::string::npos) << refused.detail;
  EXPECT_EQ(mine.get(), mineBefore);
  EXPECT_EQ(kindOf(other), ResultKind::PortUnavailable);

  held.reset();
  EXPECT_EQ(kindOf(dir.file("COM1")), ResultKind::Ok);
}

// Another process holds the port, then is killed: it kept the port while it lived and left
// nothing behind.
TEST_F(PortLockTest, AKilledHolderLeavesNoLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PortLock mine;
    const char answer = lockPort(device, mine).ok() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(kindOf(device), ResultKind::PortUnavailable);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  PortLock after;
  const Result retaken = lockPort(device, after);
  EXPECT_TRUE(retaken.ok()) << retaken.detail;
}

// NELVIK_LOCK_DIR moves the lock files: the lock lives in that folder while it is held and is
// gone after; nelvik programs given other folders do not see each other's locks.
TEST_F(PortLockTest, LockFolderFromTheEnvironment) {
  const std::string saved = std::getenv("NELVIK_LOCK_DIR") ? std::getenv("NELVIK_LOCK_DIR") : "";
  const fs::path first = dir.file("locks-a"), second = dir.file("locks-b");
  fs::create_directory(first);
  fs::create_directory(second);
  setenv("NELVIK_LOCK_DIR", first.c_str(), 1);
  PortLock held;
  ASSERT_TRUE(lockPort(device, held).ok());
  EXPECT_EQ(std::distance(fs::directory_iterator(first), fs::directory_iterator()), 1);
  EXPECT_EQ(kindOf(dir.file("COM1")), ResultKind::PortUnavailable);
  setenv("NELVIK_LOCK_DIR", second.c_str(), 1);
  EXPECT_EQ(kindOf(device), ResultKind::Ok);
  held.reset();
  EXPECT_TRUE(fs::is_empty(first));

  // A folder that is not there (a mistyped name) or is no folder is said as it is; the port is
  // not taken.
  std::ofstream(dir.file("plain")) << "x";
  for (const std::string& missing : {dir.file("nowhere"), dir.file("plain")}) {
    setenv("NELVIK_LOCK_DIR", missing.c_str(), 1);
    PortLock lock;
    const Result r = lockPort(device, lock);
    EXPECT_EQ(r.kind, ResultKind::PortUnavailable) << missing;
    EXPECT_EQ(r.detail, device + ": the lock folder " + missing +
                            (missing.ends_with("plain") ? " is no folder" : " does not exist") +
                            " (NELVIK_LOCK_DIR)");
  }
  if (saved.empty())
    unsetenv("NELVIK_LOCK_DIR");
  else
    setenv("NELVIK_LOCK_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace nelvik::platform
