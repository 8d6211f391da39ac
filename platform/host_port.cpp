/*
 * Splits an address text into a host and a port and checks the port, without copying or looking
 * anything up. Each failure returns through failed, which keeps the fields read so far and sets
 * only the error. A bracketed host ends at the first ']'. An unbracketed host ends at the first
 * ':'.
 */
#include "platform/host_port.h"

#include <algorithm>

namespace nelvik::platform {

namespace {

HostPort failed(HostPort read, HostPortError error) {
  read.error = error;
  return read;
}

}  // namespace

HostPort readHostPort(std::string_view text) {
  HostPort read;
  std::string_view rest;  // from the ':' before the port on
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return failed(read, HostPortError::UnclosedBracket);
    read.host = text.substr(1, close - 1);
    read.bracketed = true;
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':')
      return failed(read, HostPortError::PortNotAfterAddress);
  } else {
    const std::size_t colon = text.find(':');
    read.host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      // rest keeps its ':' so that the shared port step below strips it the same way for both
      // forms, and a ':' left in the port means an unbracketed IPv6 address.
      rest = text.substr(colon);
      read.port = rest.substr(1);
      if (read.port.find(':') != std::string_view::npos)
        return failed(read, HostPortError::UnbracketedIpv6);
    }
  }
  if (read.host.empty()) return failed(read, HostPortError::NoHost);
  if (rest.empty()) return read;
  read.port = rest.substr(1);
  if (read.port.empty() || read.port.find_first_not_of("0123456789") != std::string_view::npos)
    return failed(read, HostPortError::PortNotNumber);
  const std::string_view significant =
      read.port.substr(std::min(read.port.find_first_not_of('0'), read.port.size()));
  // More than five significant digits is always above 65535, and refusing them first keeps the int
  // sum below from overflowing.
  if (significant.size() > 5) return failed(read, HostPortError::PortOutOfRange);
  int number = 0;
  for (char c : significant) number = number * 10 + (c - '0');
  if (number > 65535) return failed(read, HostPortError::PortOutOfRange);
  read.number = number;
  return read;
}

}  // namespace nelvik::platform
