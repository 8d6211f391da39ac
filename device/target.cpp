/*
 * Reads the text forms of a board target into a Target and writes a Target back as text.
 * readTarget first looks for a scheme with schemeOf: text without one becomes a device path as
 * given, while tcp and rfc2217 hand the rest to platform::readHostPort and then check the host and
 * port here. Every outcome is built by accepted or refused, so a TargetRead always carries the
 * text read and, on refusal, its error and the wrong piece where there is one. targetText puts
 * brackets back around any host holding a colon, so a bracketed IPv6 host prints in brackets
 * again.
 */
#include "device/target.h"

#include <algorithm>
#include <cctype>

#include "device/link.h"
#include "platform/host_port.h"

namespace nelvik::device {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TargetRead refused(std::string_view text, TargetError error, std::string_view piece = {}) {
  return TargetRead{std::nullopt, error, std::string(text), std::string(piece)};
}

TargetRead accepted(const Target& target, std::string_view text) {
  return TargetRead{target, TargetError::None, std::string(text), ""};
}

// The scheme of "scheme://...", or nothing when the text has no such beginning (a path).
std::optional<std::string> schemeOf(std::string_view text) {
  const std::size_t mark = text.find("://");
  // A text that begins with "://" has no scheme and is read as a path.
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, mark);
  const bool word =
      std::isalpha(static_cast<unsigned char>(scheme[0])) &&
      std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  if (!word) return std::nullopt;
  return lower(scheme);
}

}  // namespace

std::string targetText(const Target& target) {
  switch (target.kind) {
    case TargetKind::Port:
      return "port " + std::to_string(target.port);
    case TargetKind::Device:
      return target.path;
    case TargetKind::Tcp:
    case TargetKind::Rfc2217: {
      // A colon can only be in the host when it was an IPv6 address read from brackets, with any
      // zone kept after the '%'.
      const bool v6 = target.host.find(':') != std::string::npos;
      return std::string(target.kind == TargetKind::Tcp ? "tcp://" : "rfc2217://") +
             (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.tcpPort);
    }
  }
  // Reached only for a kind value outside the enumerators.
  return "";
}

TargetRead portTarget(int portNumber) {
  const std::string number = std::to_string(portNumber);
  if (portNumber < kFirstPort || portNumber > kLastPort)
    return refused(number, TargetError::PortNumberOutOfRange, number);
  Target target;
  target.kind = TargetKind::Port;
  target.port = portNumber;
  return accepted(target, number);
}

TargetRead readTarget(std::string_view text) {
  // An empty text is refused here, before any path is made of it.
  if (text.empty()) return refused(text, TargetError::Empty);
  const std::optional<std::string> scheme = schemeOf(text);
  if (!scheme) {
    Target target;
    target.kind = TargetKind::Device;
    target.path = std::string(text);
    return accepted(target, text);
  }
  Target target;
  if (*scheme == "tcp")
    target.kind = TargetKind::Tcp;
  else if (*scheme == "rfc2217")
    target.kind = TargetKind::Rfc2217;
  else
    return refused(text, TargetError::UnknownScheme, *scheme);

  using platform::HostPortError;
  const platform::HostPort read = platform::readHostPort(text.substr(scheme->size() + 3));
  switch (read.error) {
    case HostPortError::None:
      break;
    case HostPortError::NoHost:
      return refused(text, TargetError::NoHost);
    case HostPortError::UnclosedBracket:
      return refused(text, TargetError::UnclosedBracket);
    case HostPortError::PortNotAfterAddress:
      return refused(text, TargetError::PortNotAfterAddress);
    case HostPortError::UnbracketedIpv6:
    case HostPortError::PortNotNumber:
      // An empty port text means no ":PORT" was written at all, which is told as NoPort instead of
      // PortNotNumber.
      if (read.port.empty()) return refused(text, TargetError::NoPort);
      return refused(text, TargetError::PortNotNumber, read.port);
    case HostPortError::PortOutOfRange:
      return refused(text, TargetError::PortOutOfRange, read.port);
  }
  std::string_view host = read.host;
  std::string zone;  // an IPv6 address's zone (after %), kept in its case
  if (read.bracketed) {
    const std::size_t percent = host.find('%');
    const std::string_view zoneText =
        percent == std::string_view::npos ? std::string_view() : host.substr(percent + 1);
    const bool zoneOk =
        percent == std::string_view::npos ||
        (!zoneText.empty() && std::all_of(zoneText.begin(), zoneText.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        }));
    const std::string_view address = host.substr(0, percent);
    // "[fe80::1%eth0]" gives address "fe80::1" and zone "eth0"; an address needs a colon and only
    // hex digits, ':' and '.'.
    if (address.empty() || address.find(':') == std::string_view::npos ||
        address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos || !zoneOk)
      return refused(text, TargetError::BadIpv6, host);
    host = address;
    zone = std::string(zoneText);
  } else {
    const bool nameLike = std::all_of(host.begin(), host.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
    if (!nameLike) return refused(text, TargetError::BadHost, host);
  }
  // A connection needs a port of the server's: 0 is for listening.
  if (read.number < 0) return refused(text, TargetError::NoPort);
  // Port 0 is refused with the port text, e.g. "0000".
  if (read.number == 0) return refused(text, TargetError::PortOutOfRange, read.port);
  const int port = read.number;
  // Only the address or name is lowered; "[FE80::1%Eth0]" becomes "fe80::1%Eth0".
  target.host = lower(host) + (zone.empty() ? "" : "%" + zone);
  target.tcpPort = static_cast<int>(port);
  return accepted(target, text);
}

}  // namespace nelvik::device
