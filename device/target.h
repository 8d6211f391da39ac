// Where a board is: a target names one board's link. The forms a user writes:
//   a port number 1..15       the serial port of that number (device/link.h's port rules)
//   a device path             a serial device used as given (/dev/ttyUSB0, COM3, a test's pty)
//   tcp://HOST:PORT           a serial server in raw mode: the bytes pass unchanged
//   rfc2217://HOST:PORT       a serial server speaking telnet with the COM port option
//                             (RFC 2217); the line is set to 57600 8N2 by negotiation
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]); PORT is 1..65535.
// The schemes are read in any case; anything else with "://" in its first word is refused, so
// that a mistyped scheme never becomes a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nelvik::device {

enum class TargetKind { Port, Device, Tcp, Rfc2217 };

struct Target {
  TargetKind kind = TargetKind::Port;
  int port = 0;      // Port: the port number 1..15
  std::string path;  // Device: the path as given
  std::string host;  // Tcp, Rfc2217: a name or an address (an IPv6 address without brackets)
  int tcpPort = 0;   // Tcp, Rfc2217: 1..65535

  bool network() const { return kind == TargetKind::Tcp || kind == TargetKind::Rfc2217; }
  bool operator==(const Target&) const = default;
};

// The target as a user writes it, one form for each: "port 3", the path, "tcp://host:5000",
// "rfc2217://[::1]:5000" (the scheme and a name's letters in lower case). Two targets that
// name the same board by the same words give the same text.
std::string targetText(const Target& target);

// A target read from text: `target` when it reads, else `error`, one line that names the text
// and says what is wrong with it ("tcp://: no host", "tcp://sign:0: port 0 is outside
// 1..65535", "udp://sign:1: unknown scheme udp:// (tcp:// or rfc2217://)").
struct TargetRead {
  std::optional<Target> target;
  std::string error;
};

// Reads the forms of --device: a path, tcp://HOST:PORT or rfc2217://HOST:PORT. An empty text
// is refused.
TargetRead readTarget(std::string_view text);

// A port number as a target (1..15; others are refused with the range named).
TargetRead portTarget(int portNumber);

}  // namespace nelvik::device
