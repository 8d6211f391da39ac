// The one way bytes reach the board: a serial port opened for a single send.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include "platform/line.h"
#include "platform/result.h"

namespace nelvik::platform {

// The outcome of a send: Ok, PortUnavailable or SendFailed; `detail` names the device and says
// what the system said.
using SendResult = Result;

// A send fails once no byte has left the port for this long (a line nobody reads, flow
// control stuck, an adapter pulled). A 256-byte block takes about 49 ms at 57600 baud.
inline constexpr std::chrono::milliseconds kSendStallLimit{3000};

// Opens the device (exclusive access), flushes its receive buffer, sets the board's line
// (platform/line.h: 57600 baud, 8 data bits, no parity, 2 stop bits, raw); writes all of
// `bytes` once the line can have carried the bytes of the sends before it (`line`), waits
// until they have left the port, by the port's own report and by the line's clock (less
// kSendLead, platform/line.h), and closes it. The port is held only for this call. A device that
// cannot be opened, is no serial port or is held by another program is PortUnavailable; bytes that
// cannot leave the port within a few seconds (the stall limit, beyond the line time of the bytes
// still ahead of them and their own) are SendFailed. `line` is the clock of this port over a run of
// sends: keep one per port. A stop requested through `stop` ends every wait (the line's clock,
// the write) within 100 ms with Stopped; bytes already written still go out (the drain waits
// their line time, what is then still queued is dropped), and once they have left the port the
// send ends at once, Ok: the board has them, so the caller counts them.
SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes,
                      LineClock& line, std::chrono::milliseconds stallLimit = kSendStallLimit,
                      std::stop_token stop = {});

// One send on a line that was idle before it (a fresh clock).
SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes);

// The device that port number `portNumber` (1..15) names on this system. POSIX: the entry
// COMn of the current folder when it exists (usually a symlink to the real device; a symlink
// whose target is missing still counts, so the send fails instead of reaching another port),
// else /dev/ttyS<n-1>. Windows: \\.\COMn, the device namespace form, which opens COM10..COM15
// as well as COM1..COM9.
std::string serialDeviceForPort(int portNumber);

// The rule above in a few words of English for a help text, after "Port number 1..15: ".
const char* portNamingHelp();

}  // namespace nelvik::platform
