// An address as the command line and the list of boards write it: HOST, HOST:PORT, [IPV6] or
// [IPV6]:PORT. One reader for --listen, --mqtt and the network targets; each says which forms it
// takes (a port needed or not, 0 or not). The rule for the port is the same everywhere: digits
// only, leading zeros read as the number, 0..65535. Port 0 is a number like any other here; it
// means "any free port" where the service listens, and is refused where a connection is made.
#pragma once

#include <string_view>

namespace nelvik::platform {

enum class HostPortError {
  None,
  NoHost,               // nothing before the port, or "[]"
  UnclosedBracket,      // "[::1"
  PortNotAfterAddress,  // "[::1]4001": something else than ":" after the "]"
  UnbracketedIpv6,      // "::1" or "a:b:c": an IPv6 address goes in brackets
  PortNotNumber,        // "sign:" or "sign:40x"
  PortOutOfRange,       // "sign:65536"
};

struct HostPort {
  HostPortError error = HostPortError::None;
  std::string_view host;  // without its brackets; an IPv6 zone ("%eth0") kept
  bool bracketed = false;
  std::string_view port;  // as written; empty when no ':' followed the host
  int number = -1;        // the port, 0..65535; -1 when none was given
};

// Pure: no lookup, no system call. The views point into `text`.
HostPort readHostPort(std::string_view text);

}  // namespace nelvik::platform
