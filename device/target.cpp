#include "device/target.h"

#include <algorithm>
#include <cctype>

#include "device/link.h"

namespace nelvik::device {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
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
      const bool v6 = target.host.find(':') != std::string::npos;
      return std::string(target.kind == TargetKind::Tcp ? "tcp://" : "rfc2217://") +
             (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.tcpPort);
    }
  }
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

  std::string_view rest = text.substr(scheme->size() + 3);
  if (rest.empty()) return refused(text, TargetError::NoHost);
  std::string_view host;
  std::string zone;  // an IPv6 address's zone (after %), kept in its case
  if (rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return refused(text, TargetError::UnclosedBracket);
    const std::string_view inside = rest.substr(1, close - 1);
    if (inside.empty()) return refused(text, TargetError::NoHost);
    const std::size_t percent = inside.find('%');
    host = inside.substr(0, percent);
    const std::string_view zoneText =
        percent == std::string_view::npos ? std::string_view() : inside.substr(percent + 1);
    const bool zoneOk =
        percent == std::string_view::npos ||
        (!zoneText.empty() && std::all_of(zoneText.begin(), zoneText.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        }));
    if (host.empty() || host.find(':') == std::string_view::npos ||
        host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos || !zoneOk)
      return refused(text, TargetError::BadIpv6, inside);
    zone = std::string(zoneText);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':')
      return refused(text, TargetError::PortNotAfterAddress);
  } else {
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (host.empty()) return refused(text, TargetError::NoHost);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    const bool nameLike = std::all_of(host.begin(), host.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
    if (!nameLike) return refused(text, TargetError::BadHost, host);
  }
  if (rest.empty() || rest == ":") return refused(text, TargetError::NoPort);
  const std::string_view digits = rest.substr(1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos)
    return refused(text, TargetError::PortNotNumber, digits);
  // Leading zeros read as the number; more than five digits after them is out of range
  // whatever they are, and would not fit an int.
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  const std::string_view significant = digits.substr(first);
  const long port = significant.size() > 5 ? 100000
                    : significant.empty()  ? 0
                                           : std::stol(std::string(significant));
  if (port < 1 || port > 65535) return refused(text, TargetError::PortOutOfRange, digits);
  target.host = lower(host) + (zone.empty() ? "" : "%" + zone);
  target.tcpPort = static_cast<int>(port);
  return accepted(target, text);
}

}  // namespace nelvik::device
