// Boards on the network from end to end: nelvik-cli uploads through the real ser2net, started by
// each test on 127.0.0.1 with its own configuration, on ports the test picks, bridging to the
// pseudo-terminal of a simulated board (nelvik-cli board). ser2net's serial side is configured at
// 9600 8N1, so only the COM port negotiation can make the board's line read 57600 8N2.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "device/rfc2217.h"
#include "device/upload.h"
#include "gif_playback.h"
#include "picture_maker.h"
#include "platform/line.h"
#include "platform/serial.h"
#include "script/command_line.h"
#include "ser2net_server.h"
#include "test_server.h"

namespace nelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::lines;
using testing::readText;
using testing::Ser2net;
using testing::Ser2netBridge;
using testing::TestServer;
using testing::waitUntil;

// What `stty -a` says of a terminal.
std::string stty(const fs::path& device) {
  std::string out;
  FILE* p = ::popen(("stty -F '" + device.string() + "' -a 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  return out;
}

struct NetworkFixture : testing::BoardFixture {
  void SetUp() override {
    prefix = "nelvik_net_";
    BoardFixture::SetUp();
  }

  // ser2net with one bridge per entry, its serial side at 9600 8N1, its files in the folder as
  // NAME.yaml, .pid and .log; stopped by its pid when the pointer is reset.
  std::unique_ptr<Ser2net> startSer2net(const std::vector<Ser2netBridge>& bridges,
                                        const std::string& name = "ser2net") {
    auto server = std::make_unique<Ser2net>(dir, bridges, name);
    EXPECT_TRUE(server->listening()) << "ser2net does not listen: " << server->log();
    return server;
  }

  std::string log(const std::string& board) { return readText(dir / (board + ".log")); }

  // The frames the board decoded from the last stream, or -1.
  static int framesDecoded(const std::string& log) {
    std::smatch m;
    if (!std::regex_search(log, m, std::regex("frames (\\d+) decoded"))) return -1;
    return std::stoi(m[1]);
  }

  // small.txt with a picture of every LED lit after it: a stream that holds 0xFF bytes, which
  // telnet must send doubled and the server pass on once.
  void writeLitScript(const std::string& name) {
    const std::vector<std::uint8_t> png =
        testing::pngOf(testing::Drawing(12, std::string(96, '#')));
    std::ofstream(dir / "lit.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
    std::ofstream script(dir / name, std::ios::binary);
    script << readText(dir / "small.txt")
           << script::formatCommandLine({script::CommandKind::Picture, "lit.png", 1, 0, false, ""})
           << "\r\n";
  }

  // What a viewer sees of a GIF: each picture on the canvas and when it comes. The last picture's
  // delay is left out (the board's file ends on the frame it decodes past the last).
  static std::vector<std::pair<std::vector<std::uint8_t>, long long>> shown(
      const std::string& gif) {
    std::vector<std::pair<std::vector<std::uint8_t>, long long>> out;
    testing::playGif({gif.begin(), gif.end()},
                     [&](const std::vector<std::uint8_t>& canvas, const testing::GifRect&,
                         long long start, int) { out.emplace_back(canvas, start); });
    return out;
  }

  int frameCountOf(const std::string& script) {
    std::string out;
    EXPECT_EQ(cli({"frames", script}, out), 0) << out;
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("frameCount (\\d+)"))) return -1;
    return std::stoi(m[1]);
  }
};

// RFC 2217 sets the board's line to 57600 8N2 against ser2net's 9600 8N1; raw TCP leaves the line
// as the server has it and passes the bytes unchanged. Either way the board decodes every frame.
TEST_F(NetworkFixture, Rfc2217SetsTheLineAndRawTcpPassesTheBytes) {
  writeLitScript("lit.txt");
  std::string out;
  ASSERT_EQ(cli({"encode", "lit.txt", "-o", "lit.bin"}, out), 0) << out;
  const std::string stream = readText(dir / "lit.bin");
  ASSERT_NE(stream.find('\xFF'), std::string::npos) << "the stream should hold 0xFF bytes";
  ASSERT_EQ(cli({"export", "lit.txt", "compiled.gif"}, out), 0) << out;
  const auto compiled = shown(readText(dir / "compiled.gif"));
  ASSERT_GT(compiled.size(), 2u);
  // Raw TCP cannot show that the server's program took the bytes: sent, not confirmed.
  struct Case {
    std::string accepter, scheme, speed;
    bool twoStopBits;
    int code;
  } cases[] = {
      {"telnet(rfc2217),tcp", "rfc2217", "speed 57600 baud", true, 0},
      {"tcp", "tcp", "speed 9600 baud", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    const std::string name = "COM" + std::to_string(c.twoStopBits ? 2 : 3);
    // The board stays on its line: one that leaves at once after the last block makes the server
    // close the connection while the upload still waits to see the last bytes taken.
    auto board = startBoard({"--gif", name + ".gif"}, name);
    const int port = testing::freeLoopbackPort();
    auto server = startSer2net({{c.accepter, port, dir / name}}, "ser2net-" + c.scheme);
    Child upload({NELVIK_CLI_PATH, "upload", "lit.txt", "--device",
                  c.scheme + "://127.0.0.1:" + std::to_string(port)},
                 dir, dir / "upload.log");
    // During the erase pause the line is set as it stays for the blocks.
    ASSERT_TRUE(waitUntil([&] { return log(name).find("erase") != std::string::npos; }, 10s))
        << log(name) << readText(dir / "upload.log");
    const std::string line = stty(dir / name);
    EXPECT_NE(line.find(c.speed), std::string::npos) << line;
    EXPECT_NE(line.find(c.twoStopBits ? " cstopb" : "-cstopb"), std::string::npos) << line;
    EXPECT_NE(line.find(" cs8"), std::string::npos) << line;
    EXPECT_NE(line.find("-parenb"), std::string::npos) << line;
    ASSERT_EQ(upload.wait(30s), c.code) << readText(dir / "upload.log") << log(name);
    ASSERT_TRUE(waitUntil([&] { return log(name).find("gif " + name) != std::string::npos; }, 10s))
        << log(name);
    board.reset();
    EXPECT_EQ(log(name).find("garbage"), std::string::npos) << log(name);
    // Every frame the board decoded is the frame compiled, shown at its moment.
    const auto decoded = shown(readText(dir / (name + ".gif")));
    ASSERT_GE(decoded.size(), compiled.size()) << log(name);
    EXPECT_TRUE(std::equal(compiled.begin(), compiled.end(), decoded.begin()))
        << "the board decoded other frames than were compiled";
  }
}

// Three boards at once, through RFC 2217, raw TCP and a serial port, all paced like the real
// line: each decodes the whole stream, the summary has one line per board (the raw one sent, not
// confirmed, and so the exit status), and then the options go to all three.
TEST_F(NetworkFixture, ThreeBoardsAtOnce) {
  const int frames = frameCountOf("small.txt");
  auto viaTelnet = startBoard({"--pace"}, "COM2");
  auto viaTcp = startBoard({"--pace"}, "COM3");
  auto direct = startBoard({"--pace"}, "COM1");
  const int rfc = testing::freeLoopbackPort();
  const int tcp = testing::freeLoopbackPort();
  auto server =
      startSer2net({{"telnet(rfc2217),tcp", rfc, dir / "COM2"}, {"tcp", tcp, dir / "COM3"}});
  const std::string rfcTarget = "rfc2217://127.0.0.1:" + std::to_string(rfc);
  const std::string tcpTarget = "tcp://localhost:" + std::to_string(tcp);
  std::string out;
  ASSERT_EQ(
      cli({"upload", "small.txt", "--device", rfcTarget, "--device", tcpTarget, "--port", "1"},
          out),
      3)
      << out;
  for (const char* board : {"COM1", "COM2", "COM3"})
    EXPECT_TRUE(waitUntil([&] { return framesDecoded(log(board)) == frames + 1; }, 10s))
        << board << ": " << log(board);
  const std::vector<std::string> got = lines(out);
  for (const auto& [target, how] :
       {std::pair{rfcTarget, "done"}, std::pair{tcpTarget, "sent, not confirmed"},
        std::pair{std::string("port 1 (COM1)"), "done"}}) {
    const std::regex done(std::regex_replace(target, std::regex("[.()]"), "\\$&") + ": " + how +
                          ", \\d+ blocks.*");
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [&](const std::string& l) { return std::regex_match(l, done); }),
              1)
        << target << "\n"
        << out;
  }
  EXPECT_NE(out.find("sent to 3 of 3 boards in "), std::string::npos) << out;

  ASSERT_EQ(
      cli({"options", "--video", "--device", tcpTarget, "--device", rfcTarget, "--port", "1"}, out),
      3)
      << out;
  EXPECT_NE(out.find("sent to " + tcpTarget + ", not confirmed"), std::string::npos) << out;
  for (const char* board : {"COM1", "COM2", "COM3"})
    EXPECT_TRUE(
        waitUntil([&] { return log(board).find("options 0x01 video") != std::string::npos; }, 10s))
        << board << ": " << log(board);
}

// The server of one board is killed in the middle of the upload: that board fails at once
// with the target named, the other board still gets the whole stream, and the command ends
// non-zero.
TEST_F(NetworkFixture, KilledServerFailsItsBoardOnly) {
  writeRunningText("long.txt", 2);
  const int frames = frameCountOf("long.txt");
  auto remote = startBoard({"--pace"}, "COM2");
  auto direct = startBoard({"--pace"}, "COM1");
  const int port = testing::freeLoopbackPort();
  auto server = startSer2net({{"tcp", port, dir / "COM2"}});
  const std::string target = "tcp://127.0.0.1:" + std::to_string(port);
  Child upload({NELVIK_CLI_PATH, "upload", "long.txt", "--device", target, "--port", "1"}, dir,
               dir / "upload.log");
  ASSERT_TRUE(waitUntil([&] { return log("COM2").find("block 5") != std::string::npos; }, 20s))
      << log("COM2");
  server.reset();  // killed by its pid
  ASSERT_TRUE(waitUntil(
      [&] {
        return readText(dir / "upload.log").find(target + ": failed") != std::string::npos ||
               readText(dir / "upload.log").find(target + ": Valmis") != std::string::npos;
      },
      30s));
  EXPECT_EQ(upload.wait(60s), 1) << readText(dir / "upload.log");
  const std::string out = readText(dir / "upload.log");
  EXPECT_TRUE(std::regex_search(
      out, std::regex(std::regex_replace(target, std::regex("[.]"), "\\.") +
                      ": failed after \\d+ of \\d+ blocks: Andmete saatmine nelviksse "
                      "ebaõnnestus! \\(" +
                      std::regex_replace(target, std::regex("[.]"), "\\.") +
                      ": (the server closed the connection|the connection failed)")))
      << out;
  EXPECT_NE(out.find("port 1 (COM1): done"), std::string::npos) << out;
  EXPECT_NE(out.find("1 of 2 boards did not receive the whole stream"), std::string::npos) << out;
  EXPECT_TRUE(waitUntil([&] { return framesDecoded(log("COM1")) == frames + 1; }, 10s))
      << log("COM1");
}

// A target that cannot be used is refused, alone or beside a good one, in seconds: nobody
// listening, a server that refuses the line's settings (a small server here: ser2net accepts
// every setting), a server that never answers the negotiation.
TEST_F(NetworkFixture, UnusableServersAreRefusedWithTheirReason) {
  using device::kTelnetIac;
  TestServer refusing([](int fd, TestServer& s) {
    s.takeAtLeast(fd, device::telnetOpening().size(), 2000);
    TestServer::put(fd, {kTelnetIac, device::kTelnetDo, device::kComPortOption});
    s.takeAtLeast(fd, device::telnetOpening().size() + device::comPortSettings().size(), 2000);
    TestServer::put(fd, {kTelnetIac, device::kTelnetSb, 44, 101, 0, 0, 0x25, 0x80, kTelnetIac,
                         device::kTelnetSe});
    while (!s.stopping && s.take(fd, 20)) {
    }
  });
  TestServer silent([](int fd, TestServer& s) {
    while (!s.stopping && s.take(fd, 20)) {
    }
  });
  const int nobody = testing::freeLoopbackPort();
  struct Case {
    std::string target, why;
  } cases[] = {
      {"tcp://127.0.0.1:" + std::to_string(nobody),
       "the server refused the connection (Connection refused)"},
      {"rfc2217://127.0.0.1:" + std::to_string(refusing.port),
       "the server refuses the line's settings (57600 baud 8N2; set its port so and use tcp://) "
       "(SET-BAUDRATE 9600)"},
      {"rfc2217://127.0.0.1:" + std::to_string(silent.port),
       "the server did not answer the line's settings in time (COM-PORT-OPTION)"},
  };
  for (const Case& c : cases) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cli({"upload", "small.txt", "--device", c.target}, out), 1) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s) << c.target;
    EXPECT_NE(out.find("Nelvikuga ei saanud ühendust! (" + c.target + ": " + c.why + ")"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Kustutan"), std::string::npos) << out;
  }
}

// Bad input ends the command before anything is sent to any board: one line names the target.
TEST_F(NetworkFixture, MalformedTargetsSendNothingAnywhere) {
  auto board = startBoard({});
  struct Case {
    std::string target, line;
  } cases[] = {
      {"tcp://", "nelvik-cli: tcp://: no host"},
      {"tcp://127.0.0.1:0", "nelvik-cli: tcp://127.0.0.1:0: port 0 is outside 1..65535"},
      {"rfc2217://127.0.0.1:65536",
       "nelvik-cli: rfc2217://127.0.0.1:65536: port 65536 is outside 1..65535"},
      {"ftp://127.0.0.1:21",
       "nelvik-cli: ftp://127.0.0.1:21: unknown scheme ftp:// (tcp:// or rfc2217://)"},
      {"tcp://no-such-host.invalid:4001", "nelvik-cli: tcp://no-such-host.invalid:4001: the name "},
  };
  for (const Case& c : cases) {
    for (const char* command : {"upload", "clock"}) {
      std::vector<std::string> args = {command};
      if (std::string(command) == "upload") args.push_back("small.txt");
      for (const std::string& a :
           {std::string("--port"), std::string("1"), std::string("--device"), c.target})
        args.push_back(a);
      std::string out;
      EXPECT_EQ(cli(args, out), 1) << out;
      const std::vector<std::string> got = lines(out);
      ASSERT_EQ(got.size(), 1u) << out;
      EXPECT_TRUE(got[0].starts_with(c.line)) << got[0];
    }
  }
  std::string out;
  EXPECT_EQ(cli({"clock", "--port", "1"}, out), 0) << out;
  EXPECT_EQ(cli({"clock", "--port", "1", "--port", "1"}, out), 1) << out;
  EXPECT_NE(out.find("port 1 is named twice"), std::string::npos) << out;
  // One board written two ways is one board: refused before anything is sent.
  EXPECT_EQ(cli({"clock", "--port", "1", "--device", "./COM1"}, out), 1) << out;
  EXPECT_NE(out.find("port 1 and ./COM1 name the same board"), std::string::npos) << out;
  EXPECT_EQ(cli({"clock", "--device", (dir / "COM1").string()}, out), 0) << out;
  std::this_thread::sleep_for(300ms);
  const std::vector<std::string> got = lines(boardLog());
  ASSERT_GE(got.size(), 2u) << boardLog();
  EXPECT_TRUE(got[1].starts_with("clock ")) << boardLog();
  EXPECT_EQ(got.size(), 3u) << "only the two good clock commands arrive: " << boardLog();
}

// Sent means sent: a board behind a ser2net that stops (SIGSTOP) mid-upload, one behind a telnet
// port reached with tcp://, and one behind a server that answers and closes without reading (as
// ser2net does when another client holds its port) each fail within the send limit, while the
// board on the serial port gets the whole stream; the command ends non-zero. A board command to
// such servers fails too.
TEST_F(NetworkFixture, BoardsThatDidNotGetTheBytesFail) {
  writeRunningText("long.txt", 3);
  std::string out;
  ASSERT_EQ(cli({"encode", "long.txt", "-o", "long.bin"}, out), 0) << out;
  const auto blocks = fs::file_size(dir / "long.bin") / 256;
  ASSERT_GE(blocks, 12u) << out;
  const int frames = frameCountOf("long.txt");
  auto direct = startBoard({"--pace"}, "COM1");
  auto stopped = startBoard({"--pace"}, "COM2");
  auto telnet = startBoard({"--pace"}, "COM3");
  const int rfc = testing::freeLoopbackPort();
  const int telnetPort = testing::freeLoopbackPort();
  auto server = startSer2net({{"telnet(rfc2217),tcp", rfc, dir / "COM2"},
                              {"telnet(rfc2217),tcp", telnetPort, dir / "COM3"}});
  TestServer inUse([](int fd, TestServer&) {
    const std::string says = "Port already in use\r\n";
    TestServer::put(fd, std::vector<std::uint8_t>(says.begin(), says.end()));
  });
  const std::string rfcTarget = "rfc2217://127.0.0.1:" + std::to_string(rfc);
  const std::string telnetTarget = "tcp://127.0.0.1:" + std::to_string(telnetPort);
  const std::string inUseTarget = "tcp://127.0.0.1:" + std::to_string(inUse.port);
  const auto start = std::chrono::steady_clock::now();
  Child upload({NELVIK_CLI_PATH, "upload", "long.txt", "--port", "1", "--device", rfcTarget,
                "--device", telnetTarget, "--device", inUseTarget},
               dir, dir / "upload.log");
  ASSERT_TRUE(waitUntil([&] { return log("COM2").find("block 5") != std::string::npos; }, 20s))
      << log("COM2");
  const pid_t ser2net = std::stoi(readText(dir / "ser2net.pid"));
  ASSERT_EQ(::kill(ser2net, SIGSTOP), 0);
  const int code = upload.wait(60s);
  const auto took = std::chrono::steady_clock::now() - start;
  ::kill(ser2net, SIGCONT);
  out = readText(dir / "upload.log");
  EXPECT_EQ(code, 1) << out;
  // The erase pause, the blocks at the line's pace, and one send limit for the stopped server.
  EXPECT_LT(
      took,
      5s + std::chrono::duration_cast<std::chrono::nanoseconds>(platform::lineTime(blocks * 256)) +
          platform::kSendStallLimit + 3s)
      << out;
  const auto quoted = [](const std::string& t) {
    return std::regex_replace(t, std::regex("[.()]"), "\\$&");
  };
  struct Failure {
    std::string target, why;
  } failures[] = {
      {rfcTarget, "the server stopped answering within the send limit"},
      {telnetTarget, "the server speaks telnet: use rfc2217://"},
      {inUseTarget, "the server closed the connection \\(Port already in use\\)"},
  };
  for (const Failure& f : failures)
    EXPECT_TRUE(std::regex_search(
        out, std::regex(quoted(f.target) + ": failed.*\\(" + quoted(f.target) + ": " + f.why)))
        << f.target << "\n"
        << out;
  EXPECT_NE(out.find("port 1 (COM1): done"), std::string::npos) << out;
  EXPECT_NE(out.find("3 of 4 boards did not receive the whole stream"), std::string::npos) << out;
  EXPECT_TRUE(waitUntil([&] { return framesDecoded(log("COM1")) == frames + 1; }, 10s))
      << log("COM1");

  for (const std::string& target : {telnetTarget, inUseTarget}) {
    EXPECT_EQ(cli({"options", "--video", "--device", target}, out), 1) << out;
    EXPECT_EQ(out.find("sent to"), std::string::npos) << out;
  }
}

// The blocks a board's log says it received.
int blocksOnBoard(const std::string& log) {
  int n = 0;
  for (const std::string& l : lines(log))
    if (l.starts_with("block ")) ++n;
  return n;
}

// A test server that accepts and then does `after` with the connection: nothing (never reads),
// read `bytes` and stop, close at once, or reset at once.
enum class Own { NeverReads, ReadsThenStops, ClosesAtOnce, ResetsAtOnce };
TestServer::Serve ownServer(Own kind) {
  return [kind](int fd, TestServer& s) {
    switch (kind) {
      case Own::NeverReads:
        break;
      case Own::ReadsThenStops:
        s.takeAtLeast(fd, 10 * 1024, 10000);
        break;
      case Own::ClosesAtOnce:
        return;
      case Own::ResetsAtOnce: {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return;
      }
    }
    while (!s.stopping) std::this_thread::sleep_for(20ms);
  };
}

// Sent means sent, with the whole demo (555 blocks) on every kind of server, all rows at once:
// "done" only where the link saw the server's program take the bytes (RFC 2217 answers), "sent,
// not confirmed" (exit status 3) where it cannot see it (raw TCP: a stopped server's system
// still takes every byte), a stalled RFC 2217 server told within seconds of the stall with no
// more blocks than its board has, a server that closes, resets or turns us away told at once
// with one headline and its own words, and a board whose device goes away after the last byte
// never a failure.
TEST_F(NetworkFixture, EachServerEndsAsWhatItsBoardGot) {
  for (const auto& e : fs::directory_iterator(NELVIK_FONT_DIR))
    if (e.path().extension() == ".ldf") fs::copy_file(e.path(), dir / e.path().filename());
  fs::copy_file(NELVIK_SOURCE_DIR "/demo/demo.txt", dir / "demo.txt");
  fs::copy_file(NELVIK_SOURCE_DIR "/demo/logo.png", dir / "logo.png");
  std::string out;
  ASSERT_EQ(cli({"encode", "demo.txt", "-o", "demo.bin"}, out), 0) << out;
  const std::uint32_t blocks =
      device::uploadBlockCount(static_cast<std::uint32_t>(fs::file_size(dir / "demo.bin")));
  ASSERT_EQ(blocks, 555u) << out;
  const std::string all = std::to_string(blocks);
  const std::string unreachable = "Nelvikuga ei saanud ühendust!";

  TestServer neverReads(ownServer(Own::NeverReads));
  TestServer readsThenStops(ownServer(Own::ReadsThenStops));
  TestServer closes(ownServer(Own::ClosesAtOnce));
  TestServer resets(ownServer(Own::ResetsAtOnce));
  struct Row {
    std::string what;
    std::string scheme;                // tcp or rfc2217
    TestServer* own;                   // else ser2net to a paced board
    std::chrono::milliseconds stopAt;  // ser2net stopped (SIGSTOP) then; 0: never
    int code;
    std::string says;                  // a regex the output matches
    std::chrono::milliseconds within;  // the command ends by then after the start (or stop)
    std::vector<std::string> board = {"--pace"};
    bool secondClient = false;  // the test holds the port: ser2net turns the upload away
  };
  const std::string sent = ": sent, not confirmed: .* raw tcp:// server";
  const std::string stalled = ": the server stopped answering within the send limit";
  const std::string turnedAway =
      unreachable + " \\(.*: the server closed the connection \\(Port already in use\\)\\)";
  const std::vector<std::string> leaves = {"--pace", "--exit-after-upload"};
  std::vector<Row> rows = {
      {"raw, ser2net stopped at 3 s", "tcp", nullptr, 3s, 3, sent, 45s},
      {"raw, ser2net stopped at 8 s", "tcp", nullptr, 8s, 3, sent, 45s},
      {"raw, ser2net stopped at 20 s", "tcp", nullptr, 20s, 3, sent, 45s},
      {"raw, never reads", "tcp", &neverReads, 0s, 3, sent, 45s},
      {"raw, reads 10 KB and stops", "tcp", &readsThenStops, 0s, 3, sent, 45s},
      {"raw, the board's device goes after the last byte", "tcp", nullptr, 0s, 3, sent, 45s,
       leaves},
      {"rfc2217, ser2net stopped at 3 s", "rfc2217", nullptr, 3s, 1, stalled, 5s},
      {"rfc2217, ser2net stopped at 8 s", "rfc2217", nullptr, 8s, 1,
       "the board received \\d+ of " + all + " blocks; its stream is incomplete\n.*" + stalled, 5s},
      {"rfc2217, a working ser2net", "rfc2217", nullptr, 0s, 0, "and " + all + " blocks in ", 45s},
      {"raw, closes after accepting", "tcp", &closes, 0s, 1,
       unreachable + " \\(.*: the server closed the connection( \\(.*\\))?\\)", 2s},
      // The reset may come before the connect is seen to be made.
      {"raw, resets after accepting", "tcp", &resets, 0s, 1,
       unreachable + " \\(.*: (the server closed the connection|cannot connect) "
                     "\\(Connection reset by peer\\)",
       2s},
      {"raw, ser2net in use", "tcp", nullptr, 0s, 1, turnedAway, 2s, {"--pace"}, true},
      {"rfc2217, ser2net in use", "rfc2217", nullptr, 0s, 1, turnedAway, 2s, {"--pace"}, true},
  };
  // The false failure came in one of two runs: this one runs twice.
  rows.push_back(rows[5]);
  rows.back().what += ", again";
  struct Running {
    std::unique_ptr<Child> board;
    std::unique_ptr<Ser2net> server;
    std::string name, target;
    int holder = -1;  // the test's own client of a ser2net that refuses a second
    pid_t serverPid = 0;
    bool stopped = false;
    std::chrono::steady_clock::duration stoppedAt{};
    std::unique_ptr<Child> upload;
    int code = -2;
    std::chrono::steady_clock::duration took{};
  };
  std::vector<Running> runs(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    Running& run = runs[i];
    run.name = "B" + std::to_string(i);
    int port = 0;
    if (row.own) {
      port = row.own->port;
    } else {
      run.board = startBoard(row.board, run.name);
      port = testing::freeLoopbackPort();
      Ser2netBridge bridge{row.scheme == "tcp" ? "tcp" : "telnet(rfc2217),tcp", port,
                           dir / run.name};
      bridge.kickOldUser = !row.secondClient;
      run.server = startSer2net({bridge}, "ser2net-" + run.name);
      run.serverPid = std::stoi(readText(dir / ("ser2net-" + run.name + ".pid")));
      if (row.secondClient) {
        run.holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ASSERT_EQ(::connect(run.holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      }
    }
    run.target = row.scheme + "://127.0.0.1:" + std::to_string(port);
  }
  std::this_thread::sleep_for(300ms);  // the holders are the servers' clients
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < rows.size(); ++i)
    runs[i].upload = std::make_unique<Child>(
        std::vector<std::string>{NELVIK_CLI_PATH, "upload", "demo.txt", "--device", runs[i].target},
        dir, dir / (runs[i].name + "-upload.log"));
  for (bool running = true; running;) {
    std::this_thread::sleep_for(10ms);
    running = false;
    const auto now = std::chrono::steady_clock::now() - start;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Running& run = runs[i];
      if (run.code != -2) continue;
      if (rows[i].stopAt.count() > 0 && !run.stopped && now >= rows[i].stopAt) {
        ::kill(run.serverPid, SIGSTOP);
        run.stopped = true;
        run.stoppedAt = now;
      }
      run.code = run.upload->wait(0ms);
      if (run.code != -1 || now > 60s) {
        run.took = now;
        if (run.code == -1) run.code = -3;
      } else {
        run.code = -2;
        running = true;
      }
    }
  }
  for (Running& run : runs) {
    if (run.stopped) ::kill(run.serverPid, SIGCONT);
    if (run.holder >= 0) ::close(run.holder);
  }
  // The boards behind a server that was stopped get what it held once it goes on.
  std::this_thread::sleep_for(1500ms);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Running& run = runs[i];
    SCOPED_TRACE(row.what);
    const std::string said = readText(dir / (run.name + "-upload.log"));
    EXPECT_EQ(run.code, row.code) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex(row.says))) << said;
    const auto since = run.stopped ? run.took - run.stoppedAt : run.took;
    EXPECT_LT(since, row.within) << said;
    if (!run.board) continue;
    const std::string board = log(run.name);
    // No count is ever more than the board has.
    std::smatch m;
    for (const char* count : {"received (\\d+) of", "failed after (\\d+) of"}) {
      if (std::regex_search(said, m, std::regex(count))) {
        EXPECT_LE(std::stoi(m[1]), blocksOnBoard(board)) << said << board;
      }
    }
    // A working server's board, and one whose device went after the last byte, got it all.
    if (row.code == 0 || row.board.size() > 1) {
      EXPECT_EQ(blocksOnBoard(board), static_cast<int>(blocks)) << board;
    }
    if (row.code != 0) {
      EXPECT_EQ(said.find("Valmis"), std::string::npos) << said;
    }
  }
}

// A board command over raw TCP to a stopped ser2net is sent, not confirmed (exit status 3); over
// RFC 2217 it fails: the stopped server answers nothing.
TEST_F(NetworkFixture, BoardCommandsToAStoppedServer) {
  auto raw = startBoard({"--pace"}, "COM2");
  auto telnet = startBoard({"--pace"}, "COM3");
  const int tcp = testing::freeLoopbackPort();
  const int rfc = testing::freeLoopbackPort();
  auto server =
      startSer2net({{"tcp", tcp, dir / "COM2"}, {"telnet(rfc2217),tcp", rfc, dir / "COM3"}});
  const std::string tcpTarget = "tcp://127.0.0.1:" + std::to_string(tcp);
  const std::string rfcTarget = "rfc2217://127.0.0.1:" + std::to_string(rfc);
  std::string out;
  // The link's first connection: ser2net has opened its devices before it stops.
  ASSERT_EQ(cli({"clock", "--device", rfcTarget}, out), 0) << out;
  const pid_t ser2net = std::stoi(readText(dir / "ser2net.pid"));
  ASSERT_EQ(::kill(ser2net, SIGSTOP), 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"clock", "--device", tcpTarget}, 3, "sent to " + tcpTarget + ", not confirmed"},
      {{"options", "--video", "--device", tcpTarget},
       3,
       "sent to " + tcpTarget + ", not confirmed"},
      {{"calibrate", "10", "--device", tcpTarget}, 3, "sent to " + tcpTarget + ", not confirmed"},
      {{"clock", "--device", rfcTarget},
       1,
       "Nelvikuga ei saanud ühendust! (" + rfcTarget + ": the server did not answer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli(c.args, out), c.code) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find(" done"), std::string::npos) << out;
  }
  ::kill(ser2net, SIGCONT);
}

// The count an interrupted upload tells is the board's own on a serial port, wherever the cut
// falls: the block on the line at Ctrl-C counts once it went out, and no other. Several boards
// at once, each cut at another moment of the sending.
TEST_F(NetworkFixture, AnInterruptedSerialUploadCountsWhatTheBoardHas) {
  writeRunningText("long.txt", 4);
  const std::chrono::milliseconds cuts[] = {5600ms, 6130ms, 7010ms, 8470ms};
  std::vector<std::unique_ptr<Child>> boards, uploads;
  for (std::size_t i = 0; i < std::size(cuts); ++i)
    boards.push_back(startBoard({"--pace"}, "COM" + std::to_string(i + 2)));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < std::size(cuts); ++i) {
    const std::string name = "COM" + std::to_string(i + 2);
    uploads.push_back(
        std::make_unique<Child>(std::vector<std::string>{NELVIK_CLI_PATH, "upload", "long.txt",
                                                         "--device", (dir / name).string()},
                                dir, dir / (name + "-upload.log")));
  }
  for (std::size_t i = 0; i < std::size(cuts); ++i) {
    std::this_thread::sleep_until(start + cuts[i]);
    uploads[i]->signal(SIGINT);
  }
  for (auto& upload : uploads) EXPECT_EQ(upload->wait(10s), 1);
  std::this_thread::sleep_for(500ms);  // the board reads the last block at the line's pace
  for (std::size_t i = 0; i < std::size(cuts); ++i) {
    const std::string name = "COM" + std::to_string(i + 2);
    SCOPED_TRACE(name);
    const std::string out = readText(dir / (name + "-upload.log"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("stream header and (\\d+) of (\\d+) blocks")))
        << out;
    EXPECT_GT(std::stoi(m[1]), 0) << out;
    EXPECT_EQ(std::stoi(m[1]), blocksOnBoard(log(name))) << out << log(name);
  }
}

}  // namespace
}  // namespace nelvik
