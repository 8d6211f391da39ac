// What a platform service did: a small closed set of kinds, plus what the system said.
#pragma once

#include <string>

namespace nelvik::platform {

enum class ResultKind {
  Ok,
  PortUnavailable,     // the serial port does not open, is no serial port, or another program
                       // holds it
  SendFailed,          // bytes could not leave the serial port in time, or the line failed
  NoPort,              // the port number names no port (outside 1..15): nothing was opened
  QueueSetupFailed,    // the port opened, but its driver refused the transmit and receive queue
                       // sizes (Windows); nothing was sent
  WriteFailed,         // a file could not be written or put in place (an old file is unchanged)
  ReadFailed,          // a file that is there could not be read (not a regular file, too large,
                       // or the read failed)
  NetworkUnavailable,  // a board on the network cannot be reached: its name does not resolve,
                       // nobody accepts the connection, or the server refuses the line's settings;
                       // nothing was sent
  Stopped,             // the caller asked the wait to stop: nothing more was sent
};

// Why a link to a board on the network failed, beside the kind (None for every other result).
// The views pick the words; `detail` keeps what the system said.
enum class NetCause {
  None,
  LookupFailed,       // the name does not resolve (detail: the resolver's message)
  LookupTimedOut,     // the resolver did not answer within the connect limit
  NoAnswer,           // no address accepted the connection in time
  Refused,            // the server refused the connection
  ConnectFailed,      // connecting failed otherwise (detail: the system's message)
  Closed,             // the server closed the connection
  Reset,              // the connection was reset or failed while in use (detail: the system's)
  Stalled,            // the server took no byte for the stall limit
  NotDrained,         // the last bytes were not acknowledged, or not read by the server's
                      // program, within the stall limit
  TelnetOnRaw,        // a raw (tcp://) link got telnet negotiation: the server wants rfc2217://
  SettingRefused,     // the RFC 2217 server set another value than the one asked for
  SettingUnanswered,  // the RFC 2217 server did not answer a setting in time
  HeldBack,           // the RFC 2217 server held our sending back (flow control) too long
  Unanswered,         // the RFC 2217 server stopped answering the questions sent behind the
                      // data for the stall limit: its program no longer takes the bytes
  // With kind Ok: every byte left and the server's system acknowledged it, but the link cannot
  // see the server's program take them (raw TCP: "sent, not confirmed").
  Unconfirmed,
};

// The one result shape of sends and saves. The portable code picks the text the user is shown
// from `kind`; `detail` names the device or file and says what the system said, for the
// command-line tool and logs (empty on success).
struct Result {
  ResultKind kind = ResultKind::Ok;
  std::string detail;
  NetCause cause = NetCause::None;  // a network link's failure: why

  bool ok() const { return kind == ResultKind::Ok; }
  // Ok, but the link could not see the bytes arrive (NetCause::Unconfirmed).
  bool unconfirmed() const { return ok() && cause == NetCause::Unconfirmed; }
};

}  // namespace nelvik::platform
