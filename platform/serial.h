// The one way bytes reach the board: a serial port opened for a single send.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace nelvik::platform {

// The outcome of a send: Ok, PortUnavailable or SendFailed; `detail` names the device and says
// what the system said.
using SendResult = Result;

// A send fails once no byte has left the port for this long (a line nobody reads, flow
// control stuck, an adapter pulled). A 256-byte block takes about 49 ms at 57600 baud.
inline constexpr std::chrono::milliseconds kSendStallLimit{3000};

// Opens the device (exclusive access), flushes its receive buffer, sets 57600 baud, 8 data bits,
// no parity, 2 stop bits, raw; writes all of `bytes`, waits until they have left the port, and
// closes it. The port is held only for this call. A device that cannot be opened, is no serial
// port or is held by another program is PortUnavailable; bytes that cannot leave the port
// within a few seconds are SendFailed.
SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes);

// The same with another stall limit (tests, slow adapters).
SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes,
                      std::chrono::milliseconds stallLimit);

}  // namespace nelvik::platform
