// Boards on the network: reading targets, the telnet COM port client against byte streams, and
// the network link against small servers on 127.0.0.1 that behave as a serial server would (or
// as one should not).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "device/net_link.h"
#include "device/rfc2217.h"
#include "device/target.h"
#include "platform/host_port.h"
#include "platform/line.h"
#include "temp_dir.h"
#include "test_server.h"

namespace nelvik::device {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::TestServer;

// ---- targets ---------------------------------------------------------------------------------

TEST(Targets, ReadEveryFormAndWriteItBackOneWay) {
  struct Case {
    const char* text;
    TargetKind kind;
    const char* host;
    int port;
    const char* written;
  } cases[] = {
      {"/dev/ttyUSB0", TargetKind::Device, "", 0, "/dev/ttyUSB0"},
      {"COM3", TargetKind::Device, "", 0, "COM3"},
      {"./a:b", TargetKind::Device, "", 0, "./a:b"},
      {"tcp://Sign.Example:4001", TargetKind::Tcp, "sign.example", 4001, "tcp://sign.example:4001"},
      {"TCP://10.0.0.7:1", TargetKind::Tcp, "10.0.0.7", 1, "tcp://10.0.0.7:1"},
      {"rfc2217://[::1]:65535", TargetKind::Rfc2217, "::1", 65535, "rfc2217://[::1]:65535"},
      {"rfc2217://[FE80::1]:2000", TargetKind::Rfc2217, "fe80::1", 2000,
       "rfc2217://[fe80::1]:2000"},
      // A port with leading zeros is the number; an IPv6 zone keeps its case.
      {"tcp://127.0.0.1:004999", TargetKind::Tcp, "127.0.0.1", 4999, "tcp://127.0.0.1:4999"},
      {"tcp://sign:0000000000080", TargetKind::Tcp, "sign", 80, "tcp://sign:80"},
      {"rfc2217://[FE80::1%Eth0]:4001", TargetKind::Rfc2217, "fe80::1%Eth0", 4001,
       "rfc2217://[fe80::1%Eth0]:4001"},
  };
  for (const Case& c : cases) {
    const TargetRead read = readTarget(c.text);
    ASSERT_TRUE(read.target) << c.text << ": " << static_cast<int>(read.error);
    EXPECT_EQ(read.target->kind, c.kind) << c.text;
    EXPECT_EQ(read.target->host, c.host) << c.text;
    EXPECT_EQ(read.target->tcpPort, c.port) << c.text;
    EXPECT_EQ(targetText(*read.target), c.written) << c.text;
  }
  EXPECT_EQ(targetText(*portTarget(3).target), "port 3");
}

// A target that does not read says why, and which piece of it; nothing becomes a path by
// mistake.
TEST(Targets, RefuseMalformedOnesWithTheirReasonAndPiece) {
  struct Case {
    const char* text;
    TargetError error;
    const char* piece;
  } cases[] = {
      {"tcp://", TargetError::NoHost, ""},
      {"rfc2217://:4001", TargetError::NoHost, ""},
      {"tcp://sign", TargetError::NoPort, ""},
      {"tcp://sign:", TargetError::NoPort, ""},
      {"tcp://sign:0", TargetError::PortOutOfRange, "0"},
      {"tcp://sign:000", TargetError::PortOutOfRange, "000"},
      {"tcp://sign:65536", TargetError::PortOutOfRange, "65536"},
      {"tcp://sign:99999999999999999999", TargetError::PortOutOfRange, "99999999999999999999"},
      {"tcp://sign:-1", TargetError::PortNotNumber, "-1"},
      {"tcp://sign:40x", TargetError::PortNotNumber, "40x"},
      {"udp://sign:4001", TargetError::UnknownScheme, "udp"},
      {"telnet://sign:23", TargetError::UnknownScheme, "telnet"},
      {"tcp://[::1:4001", TargetError::UnclosedBracket, ""},
      {"tcp://[::1]4001", TargetError::PortNotAfterAddress, ""},
      {"tcp://[sign]:4001", TargetError::BadIpv6, "sign"},
      {"tcp://[fe80::1%]:4001", TargetError::BadIpv6, "fe80::1%"},
      {"tcp://[fe80::1%a/b]:4001", TargetError::BadIpv6, "fe80::1%a/b"},
      {"tcp://si gn:4001", TargetError::BadHost, "si gn"},
      {"tcp://sign/x:4001", TargetError::BadHost, "sign/x"},
      {"", TargetError::Empty, ""},
  };
  for (const Case& c : cases) {
    const TargetRead read = readTarget(c.text);
    EXPECT_FALSE(read.target) << c.text;
    EXPECT_EQ(static_cast<int>(read.error), static_cast<int>(c.error)) << c.text;
    EXPECT_EQ(read.piece, c.piece) << c.text;
    EXPECT_EQ(read.text, c.text);
  }
  for (int port : {0, 16, -1}) {
    EXPECT_FALSE(portTarget(port).target) << port;
    EXPECT_EQ(static_cast<int>(portTarget(port).error),
              static_cast<int>(TargetError::PortNumberOutOfRange));
  }
}

// The one HOST:PORT reader of --listen, --mqtt and the targets: its forms and its refusals. Port
// 0 reads as a number (the service listens on any free port with it; a connection refuses it).
TEST(HostPort, OneReaderForEveryAddress) {
  using platform::HostPortError;
  struct Case {
    const char* text;
    HostPortError error;
    const char* host;
    const char* port;
    int number;
  } cases[] = {
      {"sign", HostPortError::None, "sign", "", -1},
      {"127.0.0.1:8780", HostPortError::None, "127.0.0.1", "8780", 8780},
      {"127.0.0.1:0", HostPortError::None, "127.0.0.1", "0", 0},
      {"sign:000080", HostPortError::None, "sign", "000080", 80},
      {"[::1]", HostPortError::None, "::1", "", -1},
      {"[fe80::1%eth0]:65535", HostPortError::None, "fe80::1%eth0", "65535", 65535},
      {"", HostPortError::NoHost, "", "", -1},
      {":4001", HostPortError::NoHost, "", "4001", -1},
      {"[]:4001", HostPortError::NoHost, "", "", -1},
      {"[::1:4001", HostPortError::UnclosedBracket, "", "", -1},
      {"[::1]4001", HostPortError::PortNotAfterAddress, "::1", "", -1},
      {"::1", HostPortError::UnbracketedIpv6, "", ":1", -1},
      {"fe80::1:4001", HostPortError::UnbracketedIpv6, "fe80", ":1:4001", -1},
      {"sign:", HostPortError::PortNotNumber, "sign", "", -1},
      {"sign:+80", HostPortError::PortNotNumber, "sign", "+80", -1},
      {"sign:65536", HostPortError::PortOutOfRange, "sign", "65536", -1},
      {"sign:0000099999", HostPortError::PortOutOfRange, "sign", "0000099999", -1},
      {"sign:123456789012345678901", HostPortError::PortOutOfRange, "sign", "123456789012345678901",
       -1},
  };
  for (const Case& c : cases) {
    const platform::HostPort read = platform::readHostPort(c.text);
    EXPECT_EQ(static_cast<int>(read.error), static_cast<int>(c.error)) << c.text;
    EXPECT_EQ(read.host, c.host) << c.text;
    EXPECT_EQ(read.port, c.port) << c.text;
    EXPECT_EQ(read.number, c.number) << c.text;
  }
}

// ---- the telnet COM port client --------------------------------------------------------------

constexpr std::uint8_t IAC = kTelnetIac, SB = kTelnetSb, SE = kTelnetSe, WILL = kTelnetWill,
                       WONT = kTelnetWont, DO = kTelnetDo, DONT = kTelnetDont;

// The answers a good server gives to the four settings.
Bytes goodAnswers() {
  return {IAC, SB, 44, 101, 0x00, 0x00, 0xE1, 0x00, IAC, SE,  // 57600
          IAC, SB, 44, 102, 8,    IAC,  SE,                   // 8 data bits
          IAC, SB, 44, 103, 1,    IAC,  SE,                   // no parity
          IAC, SB, 44, 104, 2,    IAC,  SE};                  // 2 stop bits
}

TEST(TelnetClient, AsksForTheBoardsLine) {
  EXPECT_EQ(telnetOpening(), (Bytes{IAC, WILL, 44, IAC, WILL, 0, IAC, DO, 0}));
  EXPECT_EQ(comPortSettings(), (Bytes{IAC, SB, 44, 1,  0x00, 0x00, 0xE1, 0x00, IAC, SE,  //
                                      IAC, SB, 44, 2,  8,    IAC,  SE,                   //
                                      IAC, SB, 44, 3,  1,    IAC,  SE,                   //
                                      IAC, SB, 44, 4,  2,    IAC,  SE,                   //
                                      IAC, SB, 44, 10, 0x40, IAC,  SE}));
  EXPECT_EQ(baudRateQuestion(), (Bytes{IAC, SB, 44, 1, 0, 0, 0, 0, IAC, SE}));
  EXPECT_EQ(telnetEscape(Bytes{1, 0xFF, 2, 0xFF, 0xFF}),
            (Bytes{1, 0xFF, 0xFF, 2, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A whole conversation, cut into two pieces at every byte: a command split between two reads
// is read the same. Other options are declined once each, however often they come; data bytes
// (an escaped 0xFF among them) are counted and dropped.
TEST(TelnetClient, ReadsAConversationSplitAnywhere) {
  Bytes server = {IAC, DO, 44, IAC, WILL, 0,   IAC, DO,  0,   IAC,  WILL, 1,   IAC, WILL, 3,
                  IAC, DO, 24, 'x', IAC,  IAC, IAC, 241, IAC, WILL, 1,    IAC, DO,  24};
  const Bytes answers = goodAnswers();
  server.insert(server.end(), answers.begin(), answers.end());
  for (std::size_t cut = 0; cut <= server.size(); ++cut) {
    TelnetSession session;
    Bytes answer;
    telnetRead(session, std::span(server).first(cut), answer);
    EXPECT_FALSE(negotiation(session).done && cut < server.size()) << cut;
    telnetRead(session, std::span(server).subspan(cut), answer);
    EXPECT_EQ(answer, (Bytes{IAC, DONT, 1, IAC, DO, 3, IAC, WONT, 24})) << cut;
    EXPECT_TRUE(session.binaryIn && session.binaryOut) << cut;
    EXPECT_EQ(session.dataBytes, 2u) << cut;
    const Negotiation n = negotiation(session);
    EXPECT_TRUE(n.done) << cut << ": " << n.refused;
  }
}

TEST(TelnetClient, NamesWhatTheServerRefusedOrLeftUnanswered) {
  struct Case {
    Bytes server;
    const char* refused;
    const char* unanswered;
  } cases[] = {
      {{IAC, DONT, 44}, "COM-PORT-OPTION", ""},
      {{IAC, DO, 44, IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}, "SET-BAUDRATE 9600", ""},
      {{IAC, DO, 44, IAC, SB, 44, 102, 7, IAC, SE}, "SET-DATASIZE 7", ""},
      {{IAC, DO, 44, IAC, SB, 44, 103, 3, IAC, SE}, "SET-PARITY 3", ""},
      {{IAC, DO, 44, IAC, SB, 44, 104, 1, IAC, SE}, "SET-STOPSIZE 1", ""},
      {{}, "", "COM-PORT-OPTION"},
      {{IAC, DO, 44, IAC, SB, 44, 101, 0, 0, 0xE1, 0, IAC, SE},
       "",
       "SET-DATASIZE, SET-PARITY, SET-STOPSIZE"},
      // An answer of the wrong length, or one broken off by another command, counts for nothing.
      {{IAC, DO, 44, IAC, SB, 44, 104, 2, 2, IAC, SE, IAC, SB, 44, 102, 8, IAC, DO, 44},
       "",
       "SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE"},
  };
  for (const Case& c : cases) {
    TelnetSession session;
    Bytes answer;
    telnetRead(session, c.server, answer);
    const Negotiation n = negotiation(session);
    EXPECT_FALSE(n.done);
    EXPECT_NE(n.refused.find(c.refused), std::string::npos) << n.refused;
    EXPECT_EQ(n.refused.empty(), std::string(c.refused).empty()) << n.refused;
    if (*c.unanswered) {
      EXPECT_EQ(unanswered(session), c.unanswered);
    }
  }
}

// A 0xFF inside an answer's value comes doubled; flow control stops and restarts the sending;
// the line state mask's answer and the line state notices are kept.
TEST(TelnetClient, ReadsEscapedValuesFlowControlAndLineState) {
  TelnetSession session;
  Bytes answer;
  telnetRead(session, Bytes{IAC, SB, 44, 101, 0, 0, IAC, IAC, IAC, IAC, IAC, SE}, answer);
  ASSERT_TRUE(session.baudRate);
  EXPECT_EQ(*session.baudRate, 0xFFFFu);
  EXPECT_EQ(session.baudRateAnswers, 1u);
  telnetRead(session, Bytes{IAC, SB, 44, 108, IAC, SE}, answer);
  EXPECT_TRUE(session.suspended);
  telnetRead(session, Bytes{IAC, SB, 44, 109, IAC, SE}, answer);
  EXPECT_FALSE(session.suspended);
  telnetRead(session, Bytes{IAC, SB, 44, 110, 0x40, IAC, SE, IAC, SB, 44, 106, 0x60, IAC, SE},
             answer);
  EXPECT_EQ(session.lineStateMask, std::optional<std::uint8_t>(0x40));
  EXPECT_EQ(session.lineStateNotices, 1u);
  EXPECT_EQ(session.lineState, 0x60);
  // A subnegotiation that never ends keeps no more than its limit.
  telnetRead(session, Bytes{IAC, SB, 44}, answer);
  telnetRead(session, Bytes(10000, 7), answer);
  EXPECT_LE(session.sub.size(), kMaxSubnegotiation);
  EXPECT_TRUE(answer.empty());
}

// ---- the network link against servers on 127.0.0.1 ------------------------------------------

using platform::NetCause;
using platform::ResultKind;

Target target(TargetKind kind, int port, const char* host = "127.0.0.1") {
  Target t;
  t.kind = kind;
  t.host = host;
  t.tcpPort = port;
  return t;
}

const NetLinkLimits kShortLimits{1000ms, 500ms, 1000ms, {}};

// Reads everything until the link goes.
void reader(int fd, TestServer& s) {
  while (!s.stopping && s.take(fd, 20)) {
  }
}

// A server that answers the negotiation as a good one does (or with `answers`), then reads.
TestServer::Serve telnetServer(Bytes answers = goodAnswers(),
                               std::size_t stopAfter = std::size_t(-1)) {
  return [answers, stopAfter](int fd, TestServer& server) {
    server.takeAtLeast(fd, telnetOpening().size(), 2000);
    TestServer::put(fd, {IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 1});
    server.takeAtLeast(fd, telnetOpening().size() + 3 + comPortSettings().size(), 2000);
    TestServer::put(fd, answers);
    // Answers each question for the baud rate, as the server's program reads it.
    const Bytes question = baudRateQuestion();
    std::size_t asked = 0;
    while (!server.stopping && server.received().size() < stopAfter && server.take(fd, 20)) {
      const Bytes got = server.received();
      std::size_t seen = 0;
      for (auto at = got.begin();
           (at = std::search(at, got.end(), question.begin(), question.end())) != got.end(); ++at)
        ++seen;
      for (; asked < seen; ++asked)
        TestServer::put(fd, {IAC, SB, 44, 101, 0x00, 0x00, 0xE1, 0x00, IAC, SE});
    }
    // Its program has stopped: its system still takes the bytes.
    while (!server.stopping) std::this_thread::sleep_for(10ms);
  };
}

Bytes blockWithEscapes() {
  Bytes block(256);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  return block;  // one 0xFF
}

// Raw TCP passes the bytes as they are; RFC 2217 sends them after the negotiation, 0xFF doubled,
// and the server's own offers are answered on the way. A server that reads everything lets the
// finish end at once.
TEST(NetLink, DeliversTheBytesRawOrAsTelnetData) {
  const Bytes block = blockWithEscapes();
  {
    TestServer server(reader);
    const Link link = linkForNetwork(target(TargetKind::Tcp, server.port), kShortLimits);
    ASSERT_TRUE(link.send(block).ok());
    ASSERT_TRUE(link.send(block).ok());
    const platform::SendResult finished = finishSends(link);
    EXPECT_TRUE(finished.ok()) << finished.detail;
    EXPECT_TRUE(finished.unconfirmed()) << "a raw server cannot show that its program read";
    std::this_thread::sleep_for(100ms);
    Bytes twice = block;
    twice.insert(twice.end(), block.begin(), block.end());
    EXPECT_EQ(server.received(), twice);
    EXPECT_EQ(server.connections, 1) << "one connection for both sends";
  }
  {
    TestServer server(telnetServer());
    const Link link = linkForNetwork(target(TargetKind::Rfc2217, server.port), kShortLimits);
    const platform::SendResult sent = link.send(block);
    ASSERT_TRUE(sent.ok()) << sent.detail;
    const platform::SendResult finished = finishSends(link);
    EXPECT_TRUE(finished.ok()) << finished.detail;
    EXPECT_FALSE(finished.unconfirmed()) << "the server answered behind the data";
    EXPECT_EQ(link.arrived(), 1u);
    std::this_thread::sleep_for(100ms);
    Bytes want = telnetOpening();
    want.insert(want.end(), {IAC, DONT, 1});
    const Bytes settings = comPortSettings();
    want.insert(want.end(), settings.begin(), settings.end());
    const Bytes data = telnetEscape(block);
    want.insert(want.end(), data.begin(), data.end());
    // One question right behind the data, one more at the finish.
    const Bytes question = baudRateQuestion();
    want.insert(want.end(), question.begin(), question.end());
    want.insert(want.end(), question.begin(), question.end());
    EXPECT_EQ(server.received(), want) << server.received().size() << " " << want.size();
  }
}

// What keeps a board from being reached: each is refused before any byte of the board's goes
// out, with why, within the limits.
TEST(NetLink, RefusesWhatCannotBeUsed) {
  const Bytes packet(30, 0x20);
  TestServer refusing(telnetServer(Bytes{IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}));
  TestServer noComPort([](int fd, TestServer& s) {
    s.takeAtLeast(fd, 9, 2000);
    TestServer::put(fd, {IAC, DONT, 44});
    reader(fd, s);
  });
  TestServer silent(reader);
  int unused = 0;
  {
    TestServer closed([](int, TestServer&) {});
    unused = closed.port;
  }
  struct Case {
    Target target;
    NetCause cause;
    std::string detail;
  } cases[] = {
      {target(TargetKind::Rfc2217, refusing.port), NetCause::SettingRefused, "SET-BAUDRATE 9600"},
      {target(TargetKind::Rfc2217, noComPort.port), NetCause::SettingRefused, "COM-PORT-OPTION"},
      {target(TargetKind::Rfc2217, silent.port), NetCause::SettingUnanswered, "COM-PORT-OPTION"},
      {target(TargetKind::Tcp, unused), NetCause::Refused, "Connection refused"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const platform::SendResult sent = linkForNetwork(c.target, kShortLimits).send(packet);
    EXPECT_EQ(sent.kind, ResultKind::NetworkUnavailable) << targetText(c.target);
    EXPECT_EQ(sent.cause, c.cause) << targetText(c.target);
    EXPECT_EQ(sent.detail, c.detail) << targetText(c.target);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << sent.detail;
  }
  for (TestServer* server : {&refusing, &noComPort, &silent}) {
    const Bytes got = server->received();
    EXPECT_EQ(std::search(got.begin(), got.end(), packet.begin(), packet.end()), got.end())
        << "a board byte reached a server that was refused";
  }
  Target nowhere = target(TargetKind::Tcp, 4001, "no-such-host.invalid");
  const platform::Result checked = resolveTarget(nowhere);
  EXPECT_EQ(checked.kind, ResultKind::NetworkUnavailable);
  EXPECT_TRUE(checked.cause == NetCause::LookupFailed || checked.cause == NetCause::LookupTimedOut);
}

// Sends claimed as an upload claims them, then the finish: the first failure, or Ok.
struct SentRun {
  platform::SendResult result;
  int sent = 0;  // sends that returned Ok
  std::chrono::steady_clock::duration took{};
};
SentRun upload(const Link& link, int sends, std::size_t bytes = 256) {
  SentRun run;
  const auto start = std::chrono::steady_clock::now();
  const PortClaim claim = claimPort(link);
  run.result = claim.result;
  for (; run.result.ok() && run.sent < sends; ++run.sent) {
    run.result = link.send(Bytes(bytes, 0x41));
    if (!run.result.ok()) break;
  }
  if (run.result.ok()) run.result = finishSends(link);
  run.took = std::chrono::steady_clock::now() - start;
  // Within the claim, nothing is retried on a new connection.
  if (!run.result.ok()) {
    const platform::SendResult again = link.send(Bytes(bytes, 0x42));
    EXPECT_EQ(again.kind, run.result.kind);
    EXPECT_EQ(again.cause, run.result.cause);
  }
  return run;
}

// Sent means sent: a server that stops taking the bytes, closes, or is no raw server fails the
// upload (or the one packet of a board command) within the send limit, and the link never opens
// a second connection within the claim.
TEST(NetLink, FailsWhatDidNotArriveWithinTheSendLimit) {
  TestServer neverReads(
      [](int, TestServer& s) {
        while (!s.stopping) std::this_thread::sleep_for(10ms);
      },
      2048);
  TestServer closesAfterFirst([](int fd, TestServer&) {
    std::uint8_t packet[30];
    ::recv(fd, packet, sizeof packet, MSG_WAITALL);
  });
  TestServer inUse([](int fd, TestServer&) {  // says so and goes, reading nothing
    TestServer::put(fd, Bytes{'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'});
  });
  // Sets the line, then its program stops: its system takes the bytes, but nothing answers.
  TestServer stopsAfterSettings([](int fd, TestServer& s) {
    s.takeAtLeast(fd, telnetOpening().size(), 2000);
    TestServer::put(fd, {IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0});
    s.takeAtLeast(fd, telnetOpening().size() + comPortSettings().size(), 2000);
    TestServer::put(fd, goodAnswers());
    while (!s.stopping) std::this_thread::sleep_for(10ms);
  });
  TestServer speaksTelnet([](int fd, TestServer& s) {
    TestServer::put(fd, {IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1});
    reader(fd, s);
  });
  struct Case {
    const char* what;
    TestServer& server;
    int sends;
    std::size_t bytes;
    std::vector<NetCause> causes;
    TargetKind kind = TargetKind::Tcp;
    // A server that ends the connection before more than one send went turned us away.
    ResultKind result = ResultKind::SendFailed;
  } cases[] = {
      {"never reads", neverReads, 60, 256, {NetCause::Stalled, NetCause::NotDrained}},
      {"stops after the settings",
       stopsAfterSettings,
       8,
       256,
       {NetCause::Unanswered, NetCause::NotDrained},
       TargetKind::Rfc2217},
      {"closes after the first packet",
       closesAfterFirst,
       4,
       30,
       {NetCause::Closed, NetCause::Reset},
       TargetKind::Tcp,
       ResultKind::NetworkUnavailable},
      {"closes without reading",
       inUse,
       1,
       30,
       {NetCause::Closed},
       TargetKind::Tcp,
       ResultKind::NetworkUnavailable},
      {"speaks telnet", speaksTelnet, 3, 256, {NetCause::TelnetOnRaw}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SentRun run =
        upload(linkForNetwork(target(c.kind, c.server.port), kShortLimits), c.sends, c.bytes);
    EXPECT_EQ(run.result.kind, c.result) << run.result.detail;
    EXPECT_NE(std::find(c.causes.begin(), c.causes.end(), run.result.cause), c.causes.end())
        << static_cast<int>(run.result.cause) << " " << run.result.detail;
    EXPECT_LT(run.took,
              platform::lineTime(std::uint64_t(c.sends) * c.bytes) + kShortLimits.stall + 500ms);
    EXPECT_EQ(c.server.connections, 1);
  }
}

// A stall is told within the stall limit of its start, not at the end of the stream: an RFC 2217
// server whose program stops after a few blocks (its system goes on taking the bytes) stops
// answering the questions behind the data. The sends seen to arrive are never more than it read.
TEST(NetLink, TellsAStallAsItComes) {
  const std::size_t before = telnetOpening().size() + comPortSettings().size() + 10 * 256;
  TestServer server(telnetServer(goodAnswers(), before));
  const Link link = linkForNetwork(target(TargetKind::Rfc2217, server.port), kShortLimits);
  const PortClaim claim = claimPort(link);
  ASSERT_TRUE(claim.result.ok()) << claim.result.detail;
  platform::SendResult result;
  int sent = 0;
  std::chrono::steady_clock::time_point stoppedAt{};
  for (; sent < 100 && result.ok(); ++sent) {
    if (stoppedAt == std::chrono::steady_clock::time_point{} && server.received().size() >= before)
      stoppedAt = std::chrono::steady_clock::now();
    result = link.check();
    if (result.ok()) result = link.send(Bytes(256, 0x41));
  }
  EXPECT_EQ(result.kind, ResultKind::SendFailed) << result.detail;
  EXPECT_EQ(result.cause, NetCause::Unanswered) << result.detail;
  ASSERT_NE(stoppedAt, std::chrono::steady_clock::time_point{});
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, kShortLimits.stall + 500ms);
  EXPECT_LT(sent, 50) << "told at the end, not as it came";
  EXPECT_LE(link.arrived(), 11u);
  EXPECT_GE(link.arrived(), 5u);
}

// A server that turns the connection away says why and closes: seen at once, between sends as
// well as within them, with its own words and one kind (the board cannot be reached) whatever
// the scheme.
TEST(NetLink, SeesAServerThatTurnsUsAwayAtOnceWithItsWords) {
  const Bytes says = {'P', 'o', 'r', 't', ' ', 'a', 'l', 'r', 'e',  'a', 'd',
                      'y', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'};
  TestServer raw([says](int fd, TestServer&) {
    std::this_thread::sleep_for(50ms);
    TestServer::put(fd, says);
  });
  TestServer telnet([says](int fd, TestServer&) {
    Bytes offer = {IAC, WILL, 3, IAC, DO, 44};
    offer.insert(offer.end(), says.begin(), says.end());
    TestServer::put(fd, offer);
  });
  for (const auto& [kind, port] :
       {std::pair{TargetKind::Tcp, raw.port}, std::pair{TargetKind::Rfc2217, telnet.port}}) {
    SCOPED_TRACE(port);
    const auto start = std::chrono::steady_clock::now();
    const Link link = linkForNetwork(target(kind, port), kShortLimits);
    const PortClaim claim = claimPort(link);
    platform::SendResult result = claim.result;
    if (result.ok()) result = link.send(Bytes(30, 0x20));
    while (result.ok() && std::chrono::steady_clock::now() - start < 1s) {
      std::this_thread::sleep_for(10ms);
      result = link.check();
    }
    EXPECT_EQ(result.kind, ResultKind::NetworkUnavailable) << result.detail;
    EXPECT_EQ(result.cause, NetCause::Closed);
    EXPECT_EQ(result.detail, "Port already in use");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  }
}

// A raw server that reads every byte and then closes: at the end of the line's clock (its
// serial device went away after the last byte) the stream is sent, not confirmed, never a
// failure; a block's time before it (the last block cannot have reached the board) it failed.
TEST(NetLink, ACloseAtTheLinesEndIsNoLostStream) {
  constexpr int kBlocks = 8;
  const auto closingAt = [](std::chrono::nanoseconds early) {
    return [early](int fd, TestServer& s) {
      s.takeAtLeast(fd, 1, 2000);
      const auto first = std::chrono::steady_clock::now();
      s.takeAtLeast(fd, kBlocks * 256, 3000);
      std::this_thread::sleep_until(first + platform::lineTime(kBlocks * 256) - early);
    };
  };
  TestServer atTheEnd(closingAt(0ns));
  TestServer early(closingAt(platform::lineTime(256) + 5ms));
  struct Case {
    const char* what;
    TestServer& server;
    ResultKind kind;
    bool unconfirmed;
  } cases[] = {
      {"closes as the line ends", atTheEnd, ResultKind::Ok, true},
      {"closes a block early", early, ResultKind::SendFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetLinkLimits limits = kShortLimits;
    const SentRun run =
        upload(linkForNetwork(target(TargetKind::Tcp, c.server.port), limits), kBlocks);
    EXPECT_EQ(run.result.kind, c.kind) << run.result.detail;
    EXPECT_EQ(run.result.unconfirmed(), c.unconfirmed);
    if (!run.result.ok()) {
      EXPECT_EQ(run.result.cause, NetCause::Closed);
    }
  }
}

// Without a claim, a server that went away fails the next send at once, not after the stall
// limit; the send after that connects anew.
TEST(NetLink, ServerThatClosesFailsTheSendAtOnce) {
  // Takes two blocks and closes the connection a little after they have been carried.
  TestServer server([](int fd, TestServer& s) {
    s.takeAtLeast(fd, 512, 2000);
    std::this_thread::sleep_for(100ms);
  });
  NetLinkLimits limits = kShortLimits;
  limits.stall = 3000ms;
  const Link link = linkForNetwork(target(TargetKind::Tcp, server.port), limits);
  const Bytes block(256, 1);
  ASSERT_TRUE(link.send(block).ok());
  ASSERT_TRUE(link.send(block).ok());
  std::this_thread::sleep_for(300ms);  // the server has closed meanwhile
  const auto start = std::chrono::steady_clock::now();
  const platform::SendResult sent = link.send(block);
  EXPECT_EQ(sent.kind, ResultKind::SendFailed);
  EXPECT_EQ(sent.cause, NetCause::Closed) << sent.detail;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(link.send(block).ok());
  EXPECT_EQ(server.connections, 2);
}

// A listener on 127.0.0.1 whose queue is full: an attempt to connect gets no answer at all.
struct SilentListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  std::vector<int> fillers;
  SilentListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    for (int i = 0; i < 4; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers.push_back(filler);
    }
    std::this_thread::sleep_for(100ms);
  }
  ~SilentListener() {
    for (int filler : fillers) ::close(filler);
    ::close(fd);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
};

// Every wait of a link ends within 100 ms of the stop: a name lookup the test holds, a server
// that never answers the connect, an RFC 2217 server that never answers the negotiation, a
// server that stops reading (a send stalled), and nothing more is sent after it.
TEST(NetLink, StopsAtEveryWait) {
  struct Held {
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
  };
  auto held = std::make_shared<Held>();
  NetLinkLimits holding = kShortLimits;
  holding.connect = 10s;
  holding.answer = 10s;
  holding.stall = 10s;
  NetLinkLimits lookups = holding;
  lookups.resolver = [held](const std::string&, int) {
    std::unique_lock<std::mutex> hold(held->mutex);
    held->released.wait(hold, [&] { return held->go; });
    return platform::NetLookup{{ResultKind::NetworkUnavailable, "", NetCause::LookupFailed}, {}};
  };
  TestServer silent(reader);
  TestServer neverReads(
      [](int, TestServer& s) {
        while (!s.stopping) std::this_thread::sleep_for(10ms);
      },
      2048);
  struct Case {
    const char* what;
    Target target;
    NetLinkLimits limits;
  } cases[] = {
      {"a held lookup", target(TargetKind::Tcp, 4001, "sign.example"), lookups},
      {"a silent RFC 2217 server", target(TargetKind::Rfc2217, silent.port), holding},
      {"a stalled send", target(TargetKind::Tcp, neverReads.port), holding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::stop_source stop;
    const Link link = linkForNetwork(c.target, c.limits, stop.get_token());
    platform::SendResult last;
    std::atomic<bool> ended{false};
    std::thread run([&] {
      const PortClaim claim = claimPort(link);
      last = claim.result;
      while (last.ok()) last = link.send(Bytes(256, 0x41));
      ended = true;
    });
    std::this_thread::sleep_for(1500ms);  // the stalled sender has filled every buffer by now
    EXPECT_FALSE(ended);
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
    EXPECT_EQ(last.kind, ResultKind::Stopped) << last.detail;
    EXPECT_EQ(link.send(Bytes(30, 0x43)).kind, ResultKind::Stopped);
  }
  {
    const std::lock_guard<std::mutex> hold(held->mutex);
    held->go = true;
  }
  held->released.notify_all();
}

// Several addresses are tried together: while the first does not answer (a listener whose
// queue is full drops the attempts), the next is tried a quarter second later and wins, long
// before the first's limit. With no address answering, the one limit covers them all.
TEST(NetLink, TriesAddressesStaggeredWithinOneLimit) {
  const SilentListener silent;
  const int silentPort = silent.port;
  TestServer good(reader);
  const auto addressesOf = [](int port) {
    return platform::lookUpHost("127.0.0.1", port, 1000ms, {}).addresses;
  };
  std::vector<platform::NetAddress> both = addressesOf(silentPort);
  both.push_back(addressesOf(good.port).at(0));
  platform::NetConnection connection;
  auto start = std::chrono::steady_clock::now();
  const platform::Result connected = platform::connectTcp(both, 3000ms, {}, connection);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(connected.ok()) << connected.detail;
  EXPECT_GE(took, platform::kConnectStagger - 10ms);
  EXPECT_LT(took, platform::kConnectStagger + 250ms);

  both.pop_back();
  start = std::chrono::steady_clock::now();
  const platform::Result none = platform::connectTcp(both, 600ms, {}, connection);
  EXPECT_EQ(none.cause, NetCause::NoAnswer) << none.detail;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
}

// One board however it is written: a name and its address, either scheme, a port with leading
// zeros, a device path and a link to it; and a claim of one keeps the other out.
TEST(NetLink, OneBoardHoweverItIsWritten) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path / "real");
  std::filesystem::create_directory_symlink(dir.path / "real", dir.path / "link");
  const auto device = [](const std::filesystem::path& path) {
    Target t;
    t.kind = TargetKind::Device;
    t.path = path.string();
    return t;
  };
  const auto read = [](const std::string& text) { return *readTarget(text).target; };
  TestServer server(reader);
  const std::string port = std::to_string(server.port);
  struct Case {
    Target a, b;
    bool same;
  } cases[] = {
      {read("tcp://localhost:" + port), read("tcp://127.0.0.1:" + port), true},
      {read("tcp://127.0.0.1:" + port), read("rfc2217://127.0.0.1:" + port), true},
      {read("tcp://127.0.0.1:000" + port), read("tcp://127.0.0.1:" + port), true},
      {read("tcp://127.0.0.1:" + port), read("tcp://127.0.0.2:" + port), false},
      {read("tcp://127.0.0.1:" + port), read("tcp://127.0.0.1:" + std::to_string(server.port + 1)),
       false},
      {device(dir.path / "link" / "COM1"), device(dir.path / "real" / "." / "COM1"), true},
      {device(dir.path / "real" / "COM1"), device(dir.path / "real" / "COM2"), false},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(resolveTarget(c.a).ok() && resolveTarget(c.b).ok());
    EXPECT_EQ(sameBoard(c.a, c.b), c.same) << targetText(c.a) << " " << targetText(c.b);
  }
  const PortClaim first = claimPort(linkForNetwork(cases[0].a, kShortLimits));
  ASSERT_TRUE(first.result.ok()) << first.result.detail;
  EXPECT_EQ(claimPort(linkForNetwork(cases[0].b, kShortLimits)).result.kind,
            ResultKind::PortUnavailable);
}

// The sends keep the line's pace although the connection takes the bytes at once, and a claim
// holds the target against another upload and closes the connection when it ends.
TEST(NetLink, KeepsTheLinesPaceAndHoldsTheTargetWhileClaimed) {
  TestServer server(reader);
  const Target where = target(TargetKind::Tcp, server.port);
  const Link link = linkForNetwork(where, kShortLimits);
  {
    PortClaim claim = claimPort(link);
    ASSERT_TRUE(claim.result.ok()) << claim.result.detail;
    const PortClaim second = claimPort(linkForNetwork(where, kShortLimits));
    EXPECT_EQ(second.result.kind, ResultKind::PortUnavailable);
    const Bytes block(256, 2);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(link.send(block).ok());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, platform::lineTime(4 * 256) - platform::kSendLead);
  }
  EXPECT_TRUE(claimPort(linkForNetwork(where, kShortLimits)).result.ok());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.received().size(), 4u * 256u);
}

}  // namespace
}  // namespace nelvik::device
