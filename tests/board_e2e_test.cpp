// nelvik-cli from end to end over a pseudo-terminal: the simulated board runs as a child
// process with its line linked as COM1, and the upload and the board commands are sent to it
// by nelvik-cli as a user runs them. The board's printout says what arrived.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "device/stream_decoder.h"
#include "platform/serial.h"
#include "render/led_font.h"
#include "script/command_line.h"
#include "tiny_font.h"

namespace nelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process that is killed and reaped however the test ends. The child also dies with
// the test program (PR_SET_PDEATHSIG), should that crash.
class Child {
 public:
  Child(const std::vector<std::string>& args, const fs::path& folder, const fs::path& output) {
    pid_ = fork();
    if (pid_ != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int sig) const { kill(pid_, sig); }

  // The exit code once the child has ended within `limit`; -1 when it is still running (it is
  // then killed by the destructor) or ended by a signal.
  int wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exited_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A folder with the tiny test font and a three-line script, the board's log, and helpers to
// start the board on COM1 and to run nelvik-cli there.
struct BoardFixture : ::testing::Test {
  fs::path dir;
  fs::path link;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("nelvik_board_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    link = dir / "COM1";
    const std::vector<std::uint8_t> font = render::encodeFontBytes(testing::tinyFont());
    std::ofstream(dir / "tiny.ldf", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));
    using script::CommandKind;
    const script::DisplayCommand commands[] = {
        {CommandKind::StaticText, "ABE", 1, 2, false, "tiny.ldf"},
        {CommandKind::ExitEffect, " ", 0, 3, false, "tiny.ldf"},
        {CommandKind::Hold, " ", 1, 0, true, "tiny.ldf"},
    };
    std::ofstream script(dir / "small.txt", std::ios::binary);
    for (const auto& c : commands) script << script::formatCommandLine(c) << "\r\n";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<Child> startBoard(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {NELVIK_CLI_PATH, "board", "--link", link.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto board = std::make_unique<Child>(args, dir, dir / "board.log");
    EXPECT_TRUE(board->started());
    EXPECT_TRUE(waitUntil([&] { return fs::is_symlink(link); }, 10s))
        << readText(dir / "board.log");
    return board;
  }

  // Runs nelvik-cli in the folder to its end; returns its exit code, its output in `output`.
  int cli(const std::vector<std::string>& args, std::string& output,
          std::chrono::milliseconds limit = 30s) {
    std::vector<std::string> argv = {NELVIK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = dir / "cli.log";
    int code = -1;
    {
      Child child(argv, dir, out);
      code = child.wait(limit);
    }
    output = readText(out);
    return code;
  }

  std::string boardLog() const { return readText(dir / "board.log"); }
};

// An upload through the port number: the board sees the erase packet, the header with the size
// that `encode` reports for the same script, every block 0..m+1, and decodes as many frames as
// the compiled sequence holds (slots 0..frameCount).
TEST_F(BoardFixture, UploadReachesTheBoardWhole) {
  std::string out;
  ASSERT_EQ(cli({"frames", "small.txt"}, out), 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("frameCount (\\d+)"))) << out;
  const int frameCount = std::stoi(m[1]);
  ASSERT_GT(frameCount, 20);
  ASSERT_EQ(cli({"encode", "small.txt", "-o", "small.bin"}, out), 0) << out;
  const auto size = static_cast<std::uint32_t>(fs::file_size(dir / "small.bin"));
  ASSERT_GT(size, 0u);
  ASSERT_EQ(size % 256, 0u);
  const std::uint32_t blocks = size / 256;

  auto board = startBoard({"--exit-after-upload", "--gif", "received.gif"});
  ASSERT_EQ(cli({"upload", "small.txt", "--port", "1"}, out), 0) << out;
  EXPECT_NE(out.find("Kustutan mälu"), std::string::npos) << out;
  EXPECT_NE(out.find("Valmis"), std::string::npos) << out;
  ASSERT_EQ(board->wait(10s), 0) << boardLog();

  std::vector<std::string> want = {
      "erase", "header size " + std::to_string(size) + " (" + std::to_string(blocks) +
                   " blocks; expecting blocks 0.." + std::to_string(blocks + 1) + ")"};
  for (std::uint32_t b = 0; b < blocks + 2; ++b)
    want.push_back("block " + std::to_string(b) + (b >= blocks ? " (past the size)" : ""));
  const std::vector<std::string> got = lines(boardLog());
  ASSERT_GE(got.size(), want.size() + 3) << boardLog();
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 1 + want.size()), want);
  EXPECT_TRUE(std::regex_match(
      got[want.size() + 1],
      std::regex("frames " + std::to_string(frameCount + 1) + " decoded \\(\\d+ records\\)")))
      << got[want.size() + 1];
  EXPECT_EQ(readText(dir / "received.gif").substr(0, 6), "GIF89a");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the board left its link behind";
}

// The three small commands, each one packet, with the values the board decodes; calibrate and
// options keep their values in nelvik.cfg.
TEST_F(BoardFixture, ClockCalibrationAndOptionsReachTheBoard) {
  auto board = startBoard({"--count", "3"});
  std::string out;
  ASSERT_EQ(cli({"clock", "--port", "1"}, out), 0) << out;
  ASSERT_EQ(cli({"calibrate", "1000", "--port", "1"}, out), 0) << out;
  ASSERT_EQ(cli({"options", "--video", "--clock", "--port", "1"}, out), 0) << out;
  ASSERT_EQ(board->wait(10s), 0) << boardLog();

  const std::vector<std::string> got = lines(boardLog());
  ASSERT_EQ(got.size(), 5u) << boardLog();
  EXPECT_TRUE(std::regex_match(
      got[1], std::regex("clock 20\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d:[0-5]\\d:[0-6]\\d day [0-6]")))
      << got[1];
  EXPECT_EQ(got[2], "calibration count 511");
  EXPECT_EQ(got[3], "options 0x03 video clock");

  app::Settings settings;
  ASSERT_TRUE(app::loadSettings(settings, (dir / "nelvik.cfg").string()));
  EXPECT_EQ(settings.calibration, 935);
  EXPECT_EQ(settings.optionBits, 3u);
  EXPECT_EQ(fs::file_size(dir / "nelvik.cfg"), 612u);
}

// When nelvik.cfg cannot keep the setting, the packet has still gone to the board: the user is
// told both. A nelvik.cfg that exists but cannot be read (a folder of that name; as root,
// permission bits do not stop a read) is never written over; a save that fails (a folder in the
// way of its temporary file) keeps the old file.
TEST_F(BoardFixture, SettingThatCannotBeKeptIsToldWithWhatWasSent) {
  auto board = startBoard({"--count", "4"});
  const std::string old(612, '\x07');
  struct Case {
    std::vector<std::string> args;
    std::string sent, why;
    bool cfgIsFolder;
  } cases[] = {
      {{"calibrate", "-100", "--port", "1"},
       "calibration -100 ms per hour (count -54) sent to",
       "nelvik.cfg exists but cannot be read",
       true},
      {{"options", "--video", "--port", "1"},
       "options 0x01 sent to",
       "nelvik.cfg exists but cannot be read",
       true},
      {{"calibrate", "-100", "--port", "1"},
       "calibration -100 ms per hour (count -54) sent to",
       "Seadete faili salvestamine eba",
       false},
      {{"options", "--video", "--port", "1"},
       "options 0x01 sent to",
       "Seadete faili salvestamine eba",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.cfgIsFolder ? " into a folder" : " with a failing save"));
    fs::remove_all(dir / "nelvik.cfg");
    fs::remove_all(dir / "nelvik.cfg.tmp");
    if (c.cfgIsFolder) {
      fs::create_directory(dir / "nelvik.cfg");
    } else {
      std::ofstream(dir / "nelvik.cfg", std::ios::binary) << old;
      fs::create_directory(dir / "nelvik.cfg.tmp");
    }
    std::string out;
    EXPECT_EQ(cli(c.args, out), 1) << out;
    EXPECT_NE(out.find(c.sent), std::string::npos) << out;
    EXPECT_EQ(out.find("saved in nelvik.cfg"), std::string::npos) << out;
    EXPECT_NE(out.find("nelvik-cli: the setting could not be kept in nelvik.cfg: " + c.why),
              std::string::npos)
        << out;
    if (c.cfgIsFolder)
      EXPECT_TRUE(fs::is_directory(dir / "nelvik.cfg"));
    else
      EXPECT_EQ(readText(dir / "nelvik.cfg"), old);
  }
  ASSERT_EQ(board->wait(10s), 0) << boardLog();
  const std::string log = boardLog();
  EXPECT_NE(log.find("calibration count -54"), std::string::npos) << log;
  EXPECT_NE(log.find("options 0x01 video"), std::string::npos) << log;
}

// The board skips what is no packet, keeps going when a sender opens and closes the line for
// every send, and on Ctrl-C removes its link and ends cleanly.
TEST_F(BoardFixture, SurvivesGarbageAndStopsOnInterrupt) {
  auto board = startBoard({});
  const std::string noise = "hello\n";
  ASSERT_TRUE(platform::sendToPort(
                  link.string(),
                  std::span(reinterpret_cast<const std::uint8_t*>(noise.data()), noise.size()))
                  .ok);
  std::string out;
  ASSERT_EQ(cli({"calibrate", "-100", "--device", link.string()}, out), 0) << out;
  ASSERT_TRUE(waitUntil([&] { return boardLog().find("count -54") != std::string::npos; }, 10s))
      << boardLog();
  board->signal(SIGINT);
  ASSERT_EQ(board->wait(10s), 0) << boardLog();
  const std::vector<std::string> got = lines(boardLog());
  ASSERT_EQ(got.size(), 4u) << boardLog();
  EXPECT_EQ(got[1], "garbage 6 bytes skipped");
  EXPECT_EQ(got[2], "calibration count -54");
  EXPECT_EQ(got[3], "board stopped");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// No board on the line: the upload stops at the erase packet with the port message and a
// non-zero exit, without waiting out the erase pause.
TEST_F(BoardFixture, UploadWithoutABoardFails) {
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cli({"upload", "small.txt", "--device", (dir / "COM7").string()}, out), 1) << out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_NE(out.find("Com port kasutusel või pole olemas!"), std::string::npos) << out;
}

// The board stops after the erase packet and takes its link COM15 with it. The rest of the
// upload must not go elsewhere: it fails on COM15, the device it started on, and never falls
// back to the system port the number would name without the link (/dev/ttyS14).
TEST_F(BoardFixture, UploadStaysOnTheDeviceItStartedOn) {
  link = dir / "COM15";
  auto board = startBoard({"--count", "1"});
  std::string out;
  EXPECT_EQ(cli({"upload", "small.txt", "--port", "15"}, out), 1) << out;
  ASSERT_EQ(board->wait(10s), 0) << boardLog();
  EXPECT_NE(boardLog().find("erase"), std::string::npos) << boardLog();
  EXPECT_NE(out.find("Com port kasutusel või pole olemas! (COM15: "), std::string::npos) << out;
  EXPECT_EQ(out.find("ttyS"), std::string::npos) << out;
}

// Calibration text that is not a whole number is sent as 0, and the user is told so, also
// when it begins with a 0.
TEST_F(BoardFixture, CalibrationThatIsNoNumberIsNamed) {
  const struct {
    const char* typed;
    bool warned;
  } cases[] = {{"abc", true}, {"0abc", true}, {"0.0", true}, {"12ab", true},
               {"0", false},  {"-0", false},  {"00", false}, {"+7", false}};
  for (const auto& c : cases) {
    std::string out;
    // No board: the send fails after the value is read and stored.
    EXPECT_EQ(cli({"calibrate", "--device", (dir / "COM7").string(), "--", c.typed}, out), 1)
        << out;
    EXPECT_EQ(out.find("is not a whole number; 0 is used") != std::string::npos, c.warned)
        << c.typed << ": " << out;
  }
}

}  // namespace
}  // namespace nelvik
