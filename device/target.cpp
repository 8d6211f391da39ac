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

TargetRead refused(std::string_view text, const std::string& why) {
  return TargetRead{std::nullopt, std::string(text) + ": " + why};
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
  if (portNumber < kFirstPort || portNumber > kLastPort)
    return refused("port " + std::to_string(portNumber), "a port number is 1..15");
  Target target;
  target.kind = TargetKind::Port;
  target.port = portNumber;
  return TargetRead{target, ""};
}

TargetRead readTarget(std::string_view text) {
  if (text.empty()) return TargetRead{std::nullopt, "an empty target names no board"};
  const std::optional<std::string> scheme = schemeOf(text);
  if (!scheme) {
    Target target;
    target.kind = TargetKind::Device;
    target.path = std::string(text);
    return TargetRead{target, ""};
  }
  Target target;
  if (*scheme == "tcp")
    target.kind = TargetKind::Tcp;
  else if (*scheme == "rfc2217")
    target.kind = TargetKind::Rfc2217;
  else
    return refused(text, "unknown scheme " + *scheme + ":// (tcp:// or rfc2217://)");

  std::string_view rest = text.substr(scheme->size() + 3);
  if (rest.empty()) return refused(text, "no host");
  std::string_view host;
  if (rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
      return refused(text, "the [ of an IPv6 address is not closed");
    host = rest.substr(1, close - 1);
    if (host.empty()) return refused(text, "no host");
    if (host.find_first_not_of("0123456789abcdefABCDEF:.%") != std::string_view::npos)
      return refused(text, "[" + std::string(host) + "] is no IPv6 address");
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':')
      return refused(text, "the port must follow the address as :PORT");
  } else {
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (host.empty()) return refused(text, "no host");
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    const bool nameLike = std::all_of(host.begin(), host.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
    if (!nameLike) return refused(text, "'" + std::string(host) + "' is no host name or address");
  }
  if (rest.empty() || rest == ":") return refused(text, "no port (write HOST:PORT)");
  const std::string_view digits = rest.substr(1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos)
    return refused(text, "the port '" + std::string(digits) + "' is not a number");
  // More than five digits is out of range whatever they are, and would not fit an int.
  const long port = digits.size() > 5 ? 100000 : std::stol(std::string(digits));
  if (port < 1 || port > 65535)
    return refused(text, "port " + std::string(digits) + " is outside 1..65535");
  target.host = lower(host);
  target.tcpPort = static_cast<int>(port);
  return TargetRead{target, ""};
}

}  // namespace nelvik::device
