// The serial port send, against a pseudo-terminal pair that stands in for the board's line.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/pty.h"
#include "platform/serial.h"

namespace nelvik::platform {
namespace {

constexpr ResultKind kPortBusy = ResultKind::PortUnavailable;
constexpr ResultKind kSendFailed = ResultKind::SendFailed;

struct PtyFixture : ::testing::Test {
  PseudoTerminal pty;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(openPseudoTerminal(pty, error)) << error;
  }
  void TearDown() override { closePseudoTerminal(pty); }

  // Everything that arrives at the master side within `ms` milliseconds of quiet.
  std::vector<std::uint8_t> drainMaster(int ms = 200) {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[4096];
    for (;;) {
      const long n = readPseudoTerminal(pty, buffer, sizeof buffer, ms);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
};

// Every byte value, LF and CR among them, arrives unchanged, and the line is left at 57600 8N2
// raw even when the port was set up otherwise before (cooked, 9600, 7 bits, parity).
TEST_F(PtyFixture, WritesExactBytesWithTheBoardsLineSettings) {
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  before.c_oflag |= OPOST | ONLCR;
  before.c_lflag |= ICANON | ECHO | ISIG;
  before.c_iflag |= ICRNL | INPCK;
  before.c_cflag = (before.c_cflag & ~CSIZE & ~CSTOPB) | CS7 | PARENB;
  cfsetospeed(&before, B9600);
  cfsetispeed(&before, B9600);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);

  std::vector<std::uint8_t> bytes(600);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const SendResult r = sendToPort(pty.slavePath, bytes);
  ASSERT_TRUE(r.ok()) << r.detail;
  EXPECT_EQ(drainMaster(), bytes);

  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), B57600);
  EXPECT_EQ(cfgetispeed(&after), B57600);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(after.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(after.c_cflag & PARENB, 0u);
  EXPECT_NE(after.c_cflag & CREAD, 0u);
  EXPECT_NE(after.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(after.c_iflag & (ICRNL | INPCK | IXON), 0u);
}

// Each send opens and closes the port; the exclusive claim of one send must not outlive it, or
// the next send would find its own port busy.
TEST_F(PtyFixture, SendsInARowEachReachTheLine) {
  const std::vector<std::uint8_t> packet(30, 0x41), block(256, 0x5A);
  for (const auto& bytes : {packet, block, packet}) {
    const SendResult r = sendToPort(pty.slavePath, bytes);
    ASSERT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(drainMaster(), bytes);
    int exclusive = -1;
    ASSERT_EQ(ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the send left the port claimed";
  }
}

// Another program holding the port, by a lock or by the terminal's exclusive mode, keeps it:
// the send fails with the busy message and writes nothing.
TEST_F(PtyFixture, PortHeldByAnotherProgramIsBusy) {
  struct Case {
    const char* how;
    int (*claim)(int fd);
    int (*release)(int fd);
  } cases[] = {
      {"flock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB); },
       [](int fd) { return flock(fd, LOCK_UN); }},
      {"TIOCEXCL", [](int fd) { return ioctl(fd, TIOCEXCL); },
       [](int fd) { return ioctl(fd, TIOCNXCL); }},
  };
  const std::vector<std::uint8_t> bytes(30, 0x20);
  for (const Case& c : cases) {
    const int other = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(c.claim(other), 0) << c.how;
    const SendResult held = sendToPort(pty.slavePath, bytes);
    EXPECT_FALSE(held.ok()) << c.how;
    EXPECT_EQ(held.kind, kPortBusy) << c.how;
    EXPECT_TRUE(drainMaster(50).empty()) << c.how;

    ASSERT_EQ(c.release(other), 0) << c.how;
    const SendResult freed = sendToPort(pty.slavePath, bytes);
    EXPECT_TRUE(freed.ok()) << c.how << ": " << freed.detail;
    EXPECT_EQ(drainMaster(), bytes) << c.how;
    close(other);
  }
}

// A device that does not exist, and a path that is no serial port (a plain file, which must
// not be written into), give the busy-or-missing message.
TEST(SerialSend, MissingDeviceOrPlainFileIsNoPort) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("nelvik_serial_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string plain = (dir / "COM1").string();
  { std::ofstream(plain) << "keep"; }
  const std::vector<std::uint8_t> bytes(30, 0x20);

  for (const std::string& path : {(dir / "COM9").string(), plain}) {
    const SendResult r = sendToPort(path, bytes);
    EXPECT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.kind, kPortBusy) << path;
    EXPECT_NE(r.detail.find(path), std::string::npos) << r.detail;
  }
  EXPECT_EQ(std::filesystem::file_size(plain), 4u);
  std::filesystem::remove_all(dir);
}

// Nobody reads the board's end: once the line's buffers are full no byte can leave, and the
// send must fail after the stall limit instead of waiting for ever.
TEST_F(PtyFixture, LineNobodyReadsFailsWithinTheLimit) {
  const std::vector<std::uint8_t> bytes(1 << 20, 0x55);
  const auto start = std::chrono::steady_clock::now();
  LineClock line;
  const SendResult r = sendToPort(pty.slavePath, bytes, line, std::chrono::milliseconds(500));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.kind, kSendFailed);
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::milliseconds(3000));

  // The port is free again afterwards: once the board reads, the next send goes through.
  drainMaster(50);
  const std::vector<std::uint8_t> packet(30, 0x31);
  const SendResult next = sendToPort(pty.slavePath, packet);
  EXPECT_TRUE(next.ok()) << next.detail;
}

// A pseudo-terminal takes some 20 KiB at once and reports its output queue empty at once, as
// Wine's COM ports and USB adapters report an empty transmitter early. Sends that keep one
// line's clock still hold the line's pace: a run of blocks takes at least the line time of its
// bytes (before, twenty blocks went into the buffer within milliseconds), and every byte
// arrives.
TEST_F(PtyFixture, SendsKeepTheLinesPaceWhateverThePortTakesIn) {
  std::vector<std::uint8_t> got;
  std::thread board([&] { got = drainMaster(400); });  // takes every byte as it comes
  constexpr int kBlocks = 20;
  const std::vector<std::uint8_t> block(256, 0x5A);
  LineClock line;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(sendToPort(pty.slavePath, block, line).ok());
  const auto took = std::chrono::steady_clock::now() - start;
  board.join();
  const auto lineTimeOfAll = lineTime(kBlocks * block.size());
  EXPECT_GE(took, lineTimeOfAll - kSendLead);
  EXPECT_GE(line.free - start, lineTimeOfAll) << "the clock counts every byte";
  EXPECT_EQ(got.size(), kBlocks * block.size());
}

// The line's clock: bytes handed to a free line start at once, bytes handed to a busy one
// follow those still ahead of them.
// A stop ends every wait of a send within 100 ms, and nothing more is sent: the line's clock
// before a write (the line busy for seconds) and a write to a line nobody reads (its buffers
// full).
TEST_F(PtyFixture, StopEndsTheSendsWaits) {
  struct Case {
    const char* what;
    std::chrono::seconds ahead;  // the line's clock already this far ahead
  } cases[] = {{"the line's clock", std::chrono::seconds(30)}, {"a full line", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineClock line;
    line.free = std::chrono::steady_clock::now() + c.ahead;
    std::stop_source stop;
    SendResult last;
    std::thread sender([&] {
      const std::vector<std::uint8_t> block(4096, 0x41);
      do last = sendToPort(pty.slavePath, block, line, std::chrono::seconds(30), stop.get_token());
      while (last.ok());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
    EXPECT_EQ(last.kind, ResultKind::Stopped) << last.detail;
    drainMaster(50);
    EXPECT_EQ(sendToPort(pty.slavePath, std::vector<std::uint8_t>(30, 0x42), line,
                         std::chrono::seconds(1), stop.get_token())
                  .kind,
              ResultKind::Stopped);
    EXPECT_TRUE(drainMaster(100).empty()) << "a stopped send sent nothing";
  }
}

TEST(LineClock, BytesFollowThoseStillAhead) {
  using namespace std::chrono_literals;
  const auto t0 = LineClock::Clock::time_point{} + 1h;
  LineClock line;
  EXPECT_EQ(line.hand(256, t0), t0 + lineTime(256));  // a free line
  EXPECT_EQ(line.ahead(t0 + 10ms), lineTime(256) - 10ms);
  EXPECT_EQ(line.hand(30, t0 + 10ms), t0 + lineTime(256) + lineTime(30));  // behind the block
  EXPECT_EQ(line.ahead(t0 + 1s), LineClock::Clock::duration::zero());
  EXPECT_EQ(line.hand(30, t0 + 1s), t0 + 1s + lineTime(30));       // idle meanwhile
  EXPECT_EQ(lineTime(256), std::chrono::nanoseconds(48'888'888));  // 256 x 11 / 57600 s
}

}  // namespace
}  // namespace nelvik::platform
