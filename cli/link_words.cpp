/*
 * Turns the cause of a failed network link and the reason a target text did not parse into the
 * English phrases the command line prints. netCauseWords maps each platform::NetCause to a fixed
 * phrase and adds the system's own detail in parentheses. targetErrorWords builds one line for a
 * device::TargetRead, usually the whole target text followed by what is wrong with it, quoting the
 * offending piece where there is one.
 */
#include "cli/link_words.h"

namespace nelvik::cli {

namespace {

// The switch has no default; a value outside the listed causes falls through to the empty string
// after it.
const char* causeWords(platform::NetCause cause) {
  using platform::NetCause;
  switch (cause) {
    case NetCause::None:
      return "";
    case NetCause::LookupFailed:
      return "the name does not resolve";
    case NetCause::LookupTimedOut:
      return "the name lookup did not answer in time";
    case NetCause::NoAnswer:
      return "the server did not accept the connection in time";
    case NetCause::Refused:
      return "the server refused the connection";
    case NetCause::ConnectFailed:
      return "cannot connect";
    case NetCause::Closed:
      return "the server closed the connection";
    case NetCause::Reset:
      return "the connection failed";
    case NetCause::Stalled:
      return "the server took no bytes within the send limit";
    case NetCause::NotDrained:
      return "the server did not take the last bytes within the send limit";
    case NetCause::TelnetOnRaw:
      return "the server speaks telnet: use rfc2217://";
    case NetCause::SettingRefused:
      return "the server refuses the line's settings (57600 baud 8N2; set its port so and use "
             "tcp://)";
    case NetCause::SettingUnanswered:
      return "the server did not answer the line's settings in time";
    case NetCause::HeldBack:
      return "the server held our sending back (flow control) for the send limit";
    case NetCause::Unanswered:
      return "the server stopped answering within the send limit: its program no longer takes "
             "the bytes";
    case NetCause::Unconfirmed:
      return "sent, not confirmed: a raw tcp:// server cannot show that its program took the "
             "bytes";
  }
  return "";
}

}  // namespace

std::string netCauseWords(const platform::Result& result) {
  const std::string words = causeWords(result.cause);
  // The detail is added only when both are non-empty, so NetCause::None gives "" even when the
  // result carries a detail.
  if (words.empty() || result.detail.empty()) return words;
  return words + " (" + result.detail + ")";
}

// Most cases set why and share the closing line, which puts read.text and a colon in front; None,
// Empty and PortNumberOutOfRange return their own whole line without that prefix.
std::string targetErrorWords(const device::TargetRead& read) {
  using device::TargetError;
  // The part of the text that the error is about; it is quoted in the message, for example piece
  // "abc" gives "the port 'abc' is not a number".
  const std::string& piece = read.piece;
  std::string why;
  switch (read.error) {
    case TargetError::None:
      return "";
    case TargetError::Empty:
      return "an empty target names no board";
    case TargetError::UnknownScheme:
      why = "unknown scheme " + piece + ":// (tcp:// or rfc2217://)";
      break;
    case TargetError::NoHost:
      why = "no host";
      break;
    case TargetError::BadHost:
      why = "'" + piece + "' is no host name or address";
      break;
    case TargetError::UnclosedBracket:
      why = "the [ of an IPv6 address is not closed";
      break;
    case TargetError::BadIpv6:
      why = "[" + piece + "] is no IPv6 address";
      break;
    case TargetError::PortNotAfterAddress:
      why = "the port must follow the address as :PORT";
      break;
    case TargetError::NoPort:
      why = "no port (write HOST:PORT)";
      break;
    case TargetError::PortNotNumber:
      why = "the port '" + piece + "' is not a number";
      break;
    case TargetError::PortOutOfRange:
      why = "port " + piece + " is outside 1..65535";
      break;
    case TargetError::PortNumberOutOfRange:
      return "port " + piece + ": a port number is 1..15";
  }
  return read.text + ": " + why;
}

}  // namespace nelvik::cli
