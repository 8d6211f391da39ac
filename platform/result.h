// What a platform service did: a small closed set of kinds, plus what the system said.
#pragma once

#include <string>

namespace nelvik::platform {

enum class ResultKind {
  Ok,
  PortUnavailable,   // the serial port does not open, is no serial port, or another program
                     // holds it
  SendFailed,        // bytes could not leave the serial port in time, or the line failed
  NoPort,            // the port number names no port (outside 1..15): nothing was opened
  QueueSetupFailed,  // the port opened, but its driver refused the transmit and receive queue
                     // sizes (Windows); nothing was sent
  WriteFailed,       // a file could not be written or put in place (an old file is unchanged)
  ReadFailed,        // a file that is there could not be read (not a regular file, too large,
                     // or the read failed)
  Stopped,           // the caller asked to stop; nothing more was sent
};

// The one result shape of sends and saves. The portable code picks the text the user is shown
// from `kind`; `detail` names the device or file and says what the system said, for the
// command-line tool and logs (empty on success).
struct Result {
  ResultKind kind = ResultKind::Ok;
  std::string detail;

  bool ok() const { return kind == ResultKind::Ok; }
};

}  // namespace nelvik::platform
