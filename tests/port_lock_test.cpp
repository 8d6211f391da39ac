// The per-port lock: one holder per device, whatever name it is reached by, in this process or
// another, and nothing left behind by a program that is killed while it holds the lock.
#include "platform/port_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/temp_dir.h"

namespace nelvik::platform {
namespace {

namespace fs = std::filesystem;

PortLockStatus statusOf(const std::string& device) {
  return lockPort(device).status;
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
  PortLockResult held = lockPort(device);
  ASSERT_EQ(held.status, PortLockStatus::Taken) << held.detail;
  const struct {
    std::string name;
    PortLockStatus want;
  } cases[] = {
      {device, PortLockStatus::Busy},
      {dir.file("COM1"), PortLockStatus::Busy},  // a link to the held device
      {dir.file("./ttyFAKE0"), PortLockStatus::Busy},
      {other, PortLockStatus::Taken},
  };
  for (const auto& c : cases) EXPECT_EQ(statusOf(c.name), c.want) << c.name;
  const PortLockResult refused = lockPort(device);
  EXPECT_NE(refused.detail.find(device), std::string::npos) << refused.detail;

  held.lock.reset();
  EXPECT_EQ(statusOf(dir.file("COM1")), PortLockStatus::Taken);
}

// Another process holds the port, then is killed: it kept the port while it lived and left
// nothing behind.
TEST_F(PortLockTest, AKilledHolderLeavesNoLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PortLockResult mine = lockPort(device);
    const char answer = mine.status == PortLockStatus::Taken ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(statusOf(device), PortLockStatus::Busy);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  PortLockResult after = lockPort(device);
  EXPECT_EQ(after.status, PortLockStatus::Taken) << after.detail;
}

}  // namespace
}  // namespace nelvik::platform
