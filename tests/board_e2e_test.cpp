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
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "device/command_packet.h"
#include "device/line_pace.h"
#include "device/settings.h"
#include "device/stream_decoder.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "render/led_font.h"
#include "script/command_line.h"
#include "tiny_font.h"

namespace nelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BoardFixture;
using testing::Child;
using testing::lines;
using testing::readText;
using testing::waitUntil;

// What the board receives, by lines of its printout, with the time each line appeared.
struct TimedLines {
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> lines;
  std::size_t seen = 0;
  void poll(const std::string& text) {
    const std::vector<std::string> now = testing::lines(text);
    // The last line may still be half written; take it once a newline follows it.
    const std::size_t complete =
        !text.empty() && text.back() == '\n' ? now.size() : now.size() - (now.empty() ? 0 : 1);
    for (; seen < complete; ++seen) lines.emplace_back(now[seen], std::chrono::steady_clock::now());
  }
  std::optional<std::chrono::steady_clock::time_point> at(const std::string& line) const {
    for (const auto& [text, time] : lines)
      if (text == line) return time;
    return std::nullopt;
  }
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

  device::Settings settings;
  ASSERT_TRUE(device::loadSettings(settings, (dir / "nelvik.cfg").string()));
  EXPECT_EQ(settings.calibration, 935);
  EXPECT_EQ(settings.optionBits, 3u);
  EXPECT_EQ(fs::file_size(dir / "nelvik.cfg"), 612u);
}

// When nelvik.cfg cannot keep the setting, the packet has still gone to the board: the user is
// told both. A nelvik.cfg that exists but cannot be read (a folder of that name; as root,
// permission bits do not stop a read) is never written over; a save that fails (nelvik.cfg is
// a link into a folder that does not exist) leaves the link as it was.
TEST_F(BoardFixture, SettingThatCannotBeKeptIsToldWithWhatWasSent) {
  auto board = startBoard({"--count", "4"});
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
  const fs::path cfg = dir / "nelvik.cfg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.cfgIsFolder ? " into a folder" : " with a failing save"));
    fs::remove_all(cfg);
    if (c.cfgIsFolder)
      fs::create_directory(cfg);
    else
      fs::create_symlink(dir / "no-such-folder" / "nelvik.cfg", cfg);
    std::string out;
    EXPECT_EQ(cli(c.args, out), 1) << out;
    EXPECT_NE(out.find(c.sent), std::string::npos) << out;
    EXPECT_EQ(out.find("saved in nelvik.cfg"), std::string::npos) << out;
    EXPECT_NE(out.find("nelvik-cli: the setting could not be kept in nelvik.cfg: " + c.why),
              std::string::npos)
        << out;
    if (c.cfgIsFolder) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(cfg)));
    } else {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(cfg)));
      EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
    }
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
                  .ok());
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
  // The header and block 0 both fail on the vanished link: one failure, said once.
  const std::string refusal = "Com port kasutusel või pole olemas!";
  EXPECT_EQ(out.find(refusal), out.rfind(refusal)) << out;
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

// The paced board takes the bytes no faster than the line delivers them: from the end of the
// erase packet to the last block of a stream sent in one go takes at least the line time of the
// bytes in between (measured as a ratio within this run, against the line's speed).
TEST_F(BoardFixture, PacedBoardTakesAtLeastTheLineTime) {
  auto board = startBoard({"--pace", "--exit-after-upload"});
  EXPECT_NE(boardLog().find("paced"), std::string::npos) << boardLog();
  render::Random rng;
  constexpr std::uint32_t kBlocks = 12;  // a header of 10 blocks, then blocks 0..11
  std::vector<std::uint8_t> bytes;
  for (const device::CommandPacket& p :
       {device::erasePacket(rng), device::streamHeaderPacket((kBlocks - 2) * 256, rng)})
    bytes.insert(bytes.end(), p.begin(), p.end());
  bytes.resize(bytes.size() + kBlocks * 256, 0x01);  // dark runs of one frame each
  const std::string last = "block " + std::to_string(kBlocks - 1) + " (past the size)";

  std::thread sender([&] { EXPECT_TRUE(platform::sendToPort(link.string(), bytes).ok()); });
  TimedLines seen;
  const bool done = waitUntil(
      [&] {
        seen.poll(boardLog());
        return seen.at(last).has_value();
      },
      30s);
  sender.join();
  ASSERT_TRUE(done) << boardLog();
  ASSERT_TRUE(seen.at("erase")) << boardLog();
  const double took = std::chrono::duration<double>(*seen.at(last) - *seen.at("erase")).count();
  const double line = platform::lineSeconds(bytes.size() - device::kPacketBytes);
  EXPECT_GE(took / line, 0.95) << took << " s for " << line << " s of line time";
  EXPECT_EQ(board->wait(10s), 0) << boardLog();
}

// One upload at a time per port: while an upload runs, a second upload and a clock command to
// the same board fail at once with the port message, and the first upload arrives whole. The
// board is paced and the video long, so that the first upload runs well past the refusals even
// on a busy machine; after each refusal it must still be running (else the refusal proves
// nothing about the port being held).
TEST_F(BoardFixture, SecondSenderIsRefusedWhileAnUploadRuns) {
  writeRunningText("long.txt", 8);  // 279 blocks: the upload takes about 17 s on a paced board
  std::string out;
  ASSERT_EQ(cli({"frames", "long.txt"}, out), 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("frameCount (\\d+)"))) << out;
  const int frameCount = std::stoi(m[1]);

  auto board = startBoard({"--pace", "--exit-after-upload"});
  Child first({NELVIK_CLI_PATH, "upload", "long.txt", "--port", "1"}, dir, dir / "first.log");
  ASSERT_TRUE(waitUntil(
      [&] { return readText(dir / "first.log").find("Kustutan") != std::string::npos; }, 10s));
  const struct {
    std::vector<std::string> args;
  } seconds[] = {{{"upload", "small.txt", "--port", "1"}},
                 {{"clock", "--device", link.string()}},
                 {{"options", "--video", "--port", "1"}}};
  for (const auto& c : seconds) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cli(c.args, out), 1) << c.args[0] << ": " << out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.args[0];
    EXPECT_NE(out.find("Com port kasutusel või pole olemas!"), std::string::npos) << out;
    // Refused before anything began: nothing says that the board's memory is being erased.
    EXPECT_EQ(out.find("Kustutan"), std::string::npos) << out;
    ASSERT_EQ(first.wait(0ms), -1) << "the first upload ended before " << c.args[0]
                                   << " was refused: " << readText(dir / "first.log");
  }
  ASSERT_EQ(first.wait(120s), 0) << readText(dir / "first.log");
  ASSERT_EQ(board->wait(30s), 0) << boardLog();
  const std::string log = boardLog();
  EXPECT_EQ(log.find("erase"), log.rfind("erase")) << "one erase packet only: " << log;
  EXPECT_EQ(log.find("clock"), std::string::npos) << log;
  EXPECT_TRUE(
      std::regex_search(log, std::regex("frames " + std::to_string(frameCount + 1) + " decoded")))
      << log;
  // The port is free again.
  board = startBoard({"--count", "1"});
  EXPECT_EQ(cli({"clock", "--port", "1"}, out), 0) << out;
}

// Into a file: one line a phase and a summary. On a terminal: the line redrawn in place with the
// blocks sent of the blocks to send, the percent and the time left.
TEST_F(BoardFixture, UploadShowsItsProgress) {
  auto board = startBoard({});
  std::string out;
  ASSERT_EQ(cli({"upload", "small.txt", "--port", "1"}, out), 0) << out;
  const std::vector<std::string> got = lines(out);
  ASSERT_EQ(got.size(), 6u) << out;
  EXPECT_EQ(got[1], "Kustutan mälu");
  EXPECT_EQ(got[2], "Salvestan videovoo");
  EXPECT_EQ(got[3], "Valmis");
  EXPECT_TRUE(std::regex_match(
      got[4], std::regex("sent the erase packet, the stream header \\(\\d+ bytes\\) and \\d+ "
                         "blocks in [0-9.]+ s \\(at the line's speed at least [0-9.]+ s\\)")))
      << got[4];
  EXPECT_TRUE(got[5].starts_with("board memory: all ")) << got[5];
  EXPECT_EQ(out.find('\r'), std::string::npos);

  platform::PseudoTerminal terminal;
  std::string error;
  ASSERT_TRUE(platform::openPseudoTerminal(terminal, error)) << error;
  std::string shown;
  int code = -1;
  {
    Child child({NELVIK_CLI_PATH, "upload", "small.txt", "--port", "1"}, dir, terminal.slavePath);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (code < 0 && std::chrono::steady_clock::now() < end) {
      std::uint8_t buffer[4096];
      const long n = platform::readPseudoTerminal(terminal, buffer, sizeof buffer, 20);
      if (n > 0) shown.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
      code = child.wait(0ms);
    }
    std::uint8_t buffer[4096];
    for (long n; (n = platform::readPseudoTerminal(terminal, buffer, sizeof buffer, 100)) > 0;)
      shown.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
  }
  platform::closePseudoTerminal(terminal);
  EXPECT_EQ(code, 0) << shown;
  EXPECT_NE(shown.find("\r\x1b[KKustutan mälu"), std::string::npos) << shown;
  EXPECT_TRUE(std::regex_search(shown, std::regex("s of erase left"))) << shown;
  EXPECT_TRUE(std::regex_search(
      shown, std::regex("\r\x1b\\[KSalvestan videovoo +\\[[#.]+\\] +\\d+% +block \\d+ of \\d+ +"
                        "[0-9.]+ s left")))
      << shown;
  EXPECT_TRUE(std::regex_search(shown, std::regex("Valmis +\\[#+\\] 100% +block (\\d+) of \\1 ")))
      << shown;
  EXPECT_NE(shown.find("sent the erase packet"), std::string::npos) << shown;
}

// Ctrl-C between two blocks: the upload stops, says how far it got, and exits non-zero.
TEST_F(BoardFixture, InterruptedUploadSaysHowFarItGot) {
  writeRunningText("long.txt", 4);
  auto board = startBoard({"--pace"});
  Child upload({NELVIK_CLI_PATH, "upload", "long.txt", "--port", "1"}, dir, dir / "up.log");
  ASSERT_TRUE(waitUntil(
      [&] { return readText(dir / "up.log").find("Salvestan") != std::string::npos; }, 15s))
      << readText(dir / "up.log");
  std::this_thread::sleep_for(300ms);
  upload.signal(SIGINT);
  EXPECT_EQ(upload.wait(10s), 1);
  const std::string out = readText(dir / "up.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      out, m,
      std::regex("interrupted: the board received the erase packet, the stream header and "
                 "(\\d+) of (\\d+) blocks")))
      << out;
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_LT(std::stoi(m[1]), std::stoi(m[2]));
  EXPECT_EQ(out.find("Valmis"), std::string::npos) << out;
}

// A video longer than the board's memory: check, frames, encode and upload each say how many
// frames fit and how many are cut, with the numbers of the stream itself.
TEST_F(BoardFixture, EveryCommandReportsTheCut) {
  writeRunningText("long.txt", 40);
  std::string out;
  ASSERT_EQ(cli({"encode", "long.txt", "-o", "long.bin"}, out), 0) << out;
  std::ifstream file(dir / "long.bin", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  ASSERT_EQ(bytes.size(), 1008u * 256u);
  const std::uint32_t kept = device::sequenceSlots(device::decodeRecords(bytes));
  ASSERT_EQ(cli({"frames", "long.txt"}, out), 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("frameCount (\\d+)"))) << out;
  const int frames = std::stoi(m[1]) + 1;  // slots 0..frameCount
  ASSERT_GT(frames, static_cast<int>(kept));
  const std::string report =
      "board memory: " + std::to_string(kept) + " of " + std::to_string(frames) + " frames fit (";
  const std::string cut = "; " + std::to_string(frames - kept) + " frames (";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "long.txt"},
                                               {"frames", "long.txt"},
                                               {"encode", "long.txt", "-o", "again.bin"}}) {
    ASSERT_EQ(cli(args, out), 0) << out;
    EXPECT_NE(out.find(report), std::string::npos) << args[0] << ": " << out;
    EXPECT_NE(out.find(cut), std::string::npos) << args[0] << ": " << out;
  }
  auto board = startBoard({"--exit-after-upload"});
  ASSERT_EQ(cli({"upload", "long.txt", "--port", "1"}, out, 60s), 0) << out;
  EXPECT_NE(out.find(report), std::string::npos) << out;
  EXPECT_NE(out.find("Videovoog ei mahtunud nelviku mällu! Nelviksse salvestati " +
                     std::to_string(kept) + " kaadrit " + std::to_string(frames) + "-st"),
            std::string::npos)
      << out;
  EXPECT_EQ(board->wait(10s), 0) << boardLog();
}

}  // namespace
}  // namespace nelvik
