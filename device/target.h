// Where a board is: a target names one board's link. The forms a user writes:
//   a port number 1..15       the serial port of that number (device/link.h's port rules)
//   a device path             a serial device used as given (/dev/ttyUSB0, COM3, a test's pty)
//   tcp://HOST:PORT           a serial server in raw mode: the bytes pass unchanged
//   rfc2217://HOST:PORT       a serial server speaking telnet with the COM port option
//                             (RFC 2217); the line is set to 57600 8N2 by negotiation
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1], [fe80::1%eth0] with
// its zone); PORT is 1..65535, leading zeros read as the number.
// The schemes are read in any case; anything else with "://" in its first word is refused, so
// that a mistyped scheme never becomes a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"

namespace nelvik::device {

enum class TargetKind { Port, Device, Tcp, Rfc2217 };

struct Target {
  TargetKind kind = TargetKind::Port;
  int port = 0;      // Port: the port number 1..15
  std::string path;  // Device: the path as given
  std::string host;  // Tcp, Rfc2217: a name or an address (an IPv6 address without brackets)
  int tcpPort = 0;   // Tcp, Rfc2217: 1..65535
  // Tcp, Rfc2217: the addresses the host resolved to (device/net_link.h resolveTarget); empty
  // until then, and the link looks them up itself.
  std::vector<platform::NetAddress> addresses;

  bool network() const { return kind == TargetKind::Tcp || kind == TargetKind::Rfc2217; }
  bool operator==(const Target&) const = default;
};

// The target as a user writes it, one form for each: "port 3", the path, "tcp://host:5000",
// "rfc2217://[::1]:5000" (the scheme and a name's letters in lower case). Two targets that
// name the same board by the same words give the same text.
std::string targetText(const Target& target);

// Why a text is no target. The views say it in their words, with the text and the piece.
enum class TargetError {
  None,
  Empty,                // an empty text names no board
  UnknownScheme,        // piece: the scheme ("udp"); tcp:// and rfc2217:// are known
  NoHost,               // nothing between :// and the port
  BadHost,              // piece: the host, which is no name or address
  UnclosedBracket,      // the [ of an IPv6 address is not closed
  BadIpv6,              // piece: what stands in [...], which is no IPv6 address
  PortNotAfterAddress,  // something other than :PORT follows [...]
  NoPort,               // no :PORT
  PortNotNumber,        // piece: the port text
  PortOutOfRange,       // piece: the port text (outside 1..65535)
  PortNumberOutOfRange  // piece: the number (a port number outside 1..15)
};

// A target read from text: `target` when it reads, else `error`, the text that was read
// (`text`) and the piece of it that is wrong (`piece`, where there is one).
struct TargetRead {
  std::optional<Target> target;
  TargetError error = TargetError::None;
  std::string text;
  std::string piece;
};

// Reads the forms of --device: a path, tcp://HOST:PORT or rfc2217://HOST:PORT. An empty text
// is refused.
TargetRead readTarget(std::string_view text);

// A port number as a target (1..15; others are refused with the range named).
TargetRead portTarget(int portNumber);

}  // namespace nelvik::device
