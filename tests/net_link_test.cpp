// Boards on the network: reading targets, the telnet COM port client against byte streams, and
// the network link against small servers on 127.0.0.1 that behave as a serial server would (or
// as one should not).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "device/net_link.h"
#include "device/rfc2217.h"
#include "device/target.h"
#include "platform/line.h"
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
  };
  for (const Case& c : cases) {
    const TargetRead read = readTarget(c.text);
    ASSERT_TRUE(read.target) << c.text << ": " << read.error;
    EXPECT_EQ(read.target->kind, c.kind) << c.text;
    EXPECT_EQ(read.target->host, c.host) << c.text;
    EXPECT_EQ(read.target->tcpPort, c.port) << c.text;
    EXPECT_EQ(targetText(*read.target), c.written) << c.text;
  }
  EXPECT_EQ(targetText(*portTarget(3).target), "port 3");
}

// A target that does not read is one line that names it and says why; nothing becomes a path
// by mistake.
TEST(Targets, RefuseMalformedOnesWithOneLineNamingThem) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"tcp://", "tcp://: no host"},
      {"rfc2217://:4001", "rfc2217://:4001: no host"},
      {"tcp://sign", "tcp://sign: no port"},
      {"tcp://sign:", "tcp://sign:: no port"},
      {"tcp://sign:0", "tcp://sign:0: port 0 is outside 1..65535"},
      {"tcp://sign:65536", "tcp://sign:65536: port 65536 is outside 1..65535"},
      {"tcp://sign:99999999999999999999", "is outside 1..65535"},
      {"tcp://sign:-1", "the port '-1' is not a number"},
      {"tcp://sign:40x", "the port '40x' is not a number"},
      {"udp://sign:4001", "udp://sign:4001: unknown scheme udp:// (tcp:// or rfc2217://)"},
      {"telnet://sign:23", "unknown scheme telnet://"},
      {"tcp://[::1:4001", "the [ of an IPv6 address is not closed"},
      {"tcp://[::1]4001", "the port must follow the address as :PORT"},
      {"tcp://[sign]:4001", "[sign] is no IPv6 address"},
      {"tcp://si gn:4001", "'si gn' is no host name or address"},
      {"tcp://sign/x:4001", "is no host name or address"},
      {"", "an empty target names no board"},
  };
  for (const Case& c : cases) {
    const TargetRead read = readTarget(c.text);
    EXPECT_FALSE(read.target) << c.text;
    EXPECT_NE(read.error.find(c.why), std::string::npos) << c.text << " -> " << read.error;
    EXPECT_EQ(read.error.find('\n'), std::string::npos);
  }
  for (int port : {0, 16, -1}) EXPECT_FALSE(portTarget(port).target) << port;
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
  EXPECT_EQ(comPortSettings(), (Bytes{IAC, SB, 44, 1, 0x00, 0x00, 0xE1, 0x00, IAC, SE,  //
                                      IAC, SB, 44, 2, 8,    IAC,  SE,                   //
                                      IAC, SB, 44, 3, 1,    IAC,  SE,                   //
                                      IAC, SB, 44, 4, 2,    IAC,  SE}));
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
      {{IAC, DONT, 44}, "the COM port option", ""},
      {{IAC, DO, 44, IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}, "57600 baud (it set 9600)", ""},
      {{IAC, DO, 44, IAC, SB, 44, 102, 7, IAC, SE}, "8 data bits (it set 7)", ""},
      {{IAC, DO, 44, IAC, SB, 44, 103, 3, IAC, SE}, "no parity", ""},
      {{IAC, DO, 44, IAC, SB, 44, 104, 1, IAC, SE}, "2 stop bits (it set stop size code 1)", ""},
      {{}, "", "the COM port option (RFC 2217)"},
      {{IAC, DO, 44, IAC, SB, 44, 101, 0, 0, 0xE1, 0, IAC, SE},
       "",
       "the data bits, the parity, the stop bits"},
      // An answer of the wrong length, or one broken off by another command, counts for nothing.
      {{IAC, DO, 44, IAC, SB, 44, 104, 2, 2, IAC, SE, IAC, SB, 44, 102, 8, IAC, DO, 44},
       "",
       "the baud rate, the data bits, the parity, the stop bits"},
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

// A 0xFF inside an answer's value comes doubled; flow control stops and restarts the sending.
TEST(TelnetClient, ReadsEscapedValuesAndFlowControl) {
  TelnetSession session;
  Bytes answer;
  telnetRead(session, Bytes{IAC, SB, 44, 101, 0, 0, IAC, IAC, IAC, IAC, IAC, SE}, answer);
  ASSERT_TRUE(session.baudRate);
  EXPECT_EQ(*session.baudRate, 0xFFFFu);
  telnetRead(session, Bytes{IAC, SB, 44, 108, IAC, SE}, answer);
  EXPECT_TRUE(session.suspended);
  telnetRead(session, Bytes{IAC, SB, 44, 109, IAC, SE}, answer);
  EXPECT_FALSE(session.suspended);
  // A subnegotiation that never ends keeps no more than its limit.
  telnetRead(session, Bytes{IAC, SB, 44}, answer);
  telnetRead(session, Bytes(10000, 7), answer);
  EXPECT_LE(session.sub.size(), kMaxSubnegotiation);
  EXPECT_TRUE(answer.empty());
}

// ---- the network link against servers on 127.0.0.1 ------------------------------------------

Target target(TargetKind kind, int port) {
  Target t;
  t.kind = kind;
  t.host = "127.0.0.1";
  t.tcpPort = port;
  return t;
}

constexpr NetLinkLimits kShortLimits{1000ms, 500ms, 1000ms};

// A server that answers the negotiation as a good one does (or with `answers`), then reads.
TestServer::Serve telnetServer(Bytes answers = goodAnswers()) {
  return [answers](int fd, TestServer& server) {
    server.takeAtLeast(fd, telnetOpening().size(), 2000);
    TestServer::put(fd, {IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 1});
    server.takeAtLeast(fd, telnetOpening().size() + 3 + comPortSettings().size(), 2000);
    TestServer::put(fd, answers);
    while (!server.stopping && server.take(fd, 20)) {
    }
  };
}

Bytes blockWithEscapes() {
  Bytes block(256);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  return block;  // one 0xFF
}

// Raw TCP passes the bytes as they are; RFC 2217 sends them after the negotiation, 0xFF doubled,
// and the server's own offers are answered on the way.
TEST(NetLink, DeliversTheBytesRawOrAsTelnetData) {
  const Bytes block = blockWithEscapes();
  {
    TestServer server([](int fd, TestServer& s) {
      while (!s.stopping && s.take(fd, 20)) {
      }
    });
    const Link link = linkForNetwork(target(TargetKind::Tcp, server.port), kShortLimits);
    ASSERT_TRUE(link.send(block).ok());
    ASSERT_TRUE(link.send(block).ok());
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
    std::this_thread::sleep_for(100ms);
    Bytes want = telnetOpening();
    want.insert(want.end(), {IAC, DONT, 1});
    const Bytes settings = comPortSettings();
    want.insert(want.end(), settings.begin(), settings.end());
    const Bytes data = telnetEscape(block);
    want.insert(want.end(), data.begin(), data.end());
    EXPECT_EQ(server.received(), want);
  }
}

// What keeps a board from being reached: each is refused before any byte of the board's goes
// out, with the target named and what went wrong, within the limits.
TEST(NetLink, RefusesWhatCannotBeUsed) {
  const Bytes packet(30, 0x20);
  TestServer refusing(telnetServer(Bytes{IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}));
  TestServer noComPort([](int fd, TestServer& s) {
    s.takeAtLeast(fd, 9, 2000);
    TestServer::put(fd, {IAC, DONT, 44});
    while (!s.stopping && s.take(fd, 20)) {
    }
  });
  TestServer silent([](int fd, TestServer& s) {
    while (!s.stopping && s.take(fd, 20)) {
    }
  });
  int unused = 0;
  {
    TestServer closed([](int, TestServer&) {});
    unused = closed.port;
  }
  struct Case {
    Target target;
    platform::ResultKind kind;
    std::string detail;
  } cases[] = {
      {target(TargetKind::Rfc2217, refusing.port), platform::ResultKind::PortUnavailable,
       "rfc2217://127.0.0.1:" + std::to_string(refusing.port) +
           ": the server refuses 57600 baud (it set 9600); set its port to 57600 baud 8N2 and use "
           "tcp://"},
      {target(TargetKind::Rfc2217, noComPort.port), platform::ResultKind::PortUnavailable,
       "the server refuses the COM port option"},
      {target(TargetKind::Rfc2217, silent.port), platform::ResultKind::PortUnavailable,
       "the server did not answer the COM port option (RFC 2217) within 500 ms"},
      {target(TargetKind::Tcp, unused), platform::ResultKind::PortUnavailable,
       "tcp://127.0.0.1:" + std::to_string(unused) + ": cannot connect: Connection refused"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const platform::SendResult sent = linkForNetwork(c.target, kShortLimits).send(packet);
    EXPECT_EQ(sent.kind, c.kind) << targetText(c.target);
    EXPECT_NE(sent.detail.find(c.detail), std::string::npos) << sent.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << sent.detail;
  }
  for (TestServer* server : {&refusing, &noComPort, &silent}) {
    const Bytes got = server->received();
    EXPECT_EQ(std::search(got.begin(), got.end(), packet.begin(), packet.end()), got.end())
        << "a board byte reached a server that was refused";
  }
  Target nowhere = target(TargetKind::Tcp, 4001);
  nowhere.host = "no-such-host.invalid";
  const platform::Result checked = checkTarget(nowhere);
  EXPECT_EQ(checked.kind, platform::ResultKind::PortUnavailable);
  EXPECT_TRUE(checked.detail.starts_with("tcp://no-such-host.invalid:4001: the host "))
      << checked.detail;
}

// A server that goes away fails the next send at once, not after the stall limit; the send after
// that connects anew.
TEST(NetLink, ServerThatClosesFailsTheSendAtOnce) {
  // Takes one block and closes the connection a little after it has been carried.
  TestServer server([](int fd, TestServer& s) {
    s.takeAtLeast(fd, 256, 2000);
    std::this_thread::sleep_for(100ms);
  });
  NetLinkLimits limits = kShortLimits;
  limits.stall = 3000ms;
  const Link link = linkForNetwork(target(TargetKind::Tcp, server.port), limits);
  const Bytes block(256, 1);
  ASSERT_TRUE(link.send(block).ok());
  std::this_thread::sleep_for(300ms);  // the server has closed meanwhile
  const auto start = std::chrono::steady_clock::now();
  const platform::SendResult sent = link.send(block);
  EXPECT_EQ(sent.kind, platform::ResultKind::SendFailed);
  EXPECT_NE(sent.detail.find("closed the connection"), std::string::npos) << sent.detail;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(link.send(block).ok());
  EXPECT_EQ(server.connections, 2);
}

// The sends keep the line's pace although the connection takes the bytes at once, and a claim
// holds the target against another upload and closes the connection when it ends.
TEST(NetLink, KeepsTheLinesPaceAndHoldsTheTargetWhileClaimed) {
  TestServer server([](int fd, TestServer& s) {
    while (!s.stopping && s.take(fd, 20)) {
    }
  });
  const Target where = target(TargetKind::Tcp, server.port);
  const Link link = linkForNetwork(where, kShortLimits);
  {
    PortClaim claim = claimPort(link);
    ASSERT_TRUE(claim.result.ok()) << claim.result.detail;
    const PortClaim second = claimPort(linkForNetwork(where, kShortLimits));
    EXPECT_EQ(second.result.kind, platform::ResultKind::PortUnavailable);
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
