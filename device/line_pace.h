// The board's serial line as a clock, for the simulated board: a board that reads its
// pseudo-terminal through readPaced takes the bytes no faster than the line
// (platform/line.h: 11 bit times a byte at 57600 baud, 48.9 ms for a 256-byte block) would
// deliver them, so a sender finds the line as slow as the real board's serial port makes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/line.h"
#include "platform/pty.h"

namespace nelvik::device {

struct LinePace {
  using Clock = std::chrono::steady_clock;
  std::chrono::nanoseconds byteTime = platform::lineByteTime();
  Clock::time_point free{};        // when the line has delivered every byte returned so far
  std::vector<std::uint8_t> held;  // read from the pseudo-terminal, not yet delivered
};

// Bytes delivered at once: few, so a sender's write is let through a few milliseconds at a
// time, as a serial port's transmitter would. At most kPaceHold bytes are read ahead: the rest
// stays in the pseudo-terminal, whose filling buffer holds the sender back.
inline constexpr std::size_t kPaceChunk = 16;
inline constexpr std::size_t kPaceHold = 2 * kPaceChunk;

// Reads like platform::readPseudoTerminal, but returns only once the line would have delivered
// what it returns: first waits until the line is free, then takes at most kPaceChunk bytes
// (waiting up to `timeoutMs` for the first), and sleeps for their line time. Bytes that were
// read ahead follow the previous ones without a gap, so a wake-up that came late on a busy
// machine is made up for; bytes after a quiet line start when they are seen. Same results as
// readPseudoTerminal.
long readPaced(const platform::PseudoTerminal& pty, LinePace& pace, std::uint8_t* buffer,
               std::size_t capacity, int timeoutMs);

}  // namespace nelvik::device
