// The board's serial line: its one speed and framing, and a clock that keeps the sends to it at
// the line's pace.
//
// At 57600 baud with 8 data bits, no parity and 2 stop bits a byte takes 11 bit times (about
// 191 microseconds; 5236 bytes a second, 5.7 ms for a 30-byte packet, 48.9 ms for a 256-byte
// block). Every backend sets its port up from these values, and the pseudo-terminal of the
// simulated board is set up by the same routine as a port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

namespace nelvik::platform {

inline constexpr int kLineBaud = 57600;
inline constexpr int kLineDataBits = 8;
inline constexpr int kLineStopBits = 2;
// Start bit, data bits, stop bits; no parity bit.
inline constexpr int kLineBitsPerByte = 1 + kLineDataBits + kLineStopBits;

// The time one byte occupies the line at `baud`.
constexpr std::chrono::nanoseconds lineByteTime(int baud = kLineBaud) {
  return std::chrono::nanoseconds(std::int64_t{kLineBitsPerByte} * 1'000'000'000 / baud);
}

// The time `bytes` bytes occupy the line at the board's speed (exact to the nanosecond).
constexpr std::chrono::nanoseconds lineTime(std::uint64_t bytes) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * kLineBitsPerByte *
                                  1'000'000'000 / kLineBaud);
}

// The same in seconds.
constexpr double lineSeconds(std::uint64_t bytes) {
  return static_cast<double>(bytes) * kLineBitsPerByte / kLineBaud;
}

// How much sooner than its bytes' line time a send may return: the time the next send needs to
// open and set up the port (a millisecond or two, more under Wine), so that its write comes as
// the line frees instead of leaving it idle meanwhile.
inline constexpr std::chrono::milliseconds kSendLead{2};

// Waits until `moment` to within a fraction of a millisecond: a sleep ends up to a timer tick
// late, and every block would pay that as idle line, so the last millisecond is spent yielding.
inline void waitForLine(std::chrono::steady_clock::time_point moment) {
  std::this_thread::sleep_until(moment - std::chrono::milliseconds(1));
  while (std::chrono::steady_clock::now() < moment) std::this_thread::yield();
}

// Sleeps until `moment` or until `stop` is requested, whichever comes first; false when stopped.
inline bool sleepUntil(std::chrono::steady_clock::time_point moment, std::stop_token stop) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_until(moment);
    return true;
  }
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock<std::mutex> hold(mutex);
  woken.wait_until(hold, stop, moment, [] { return false; });
  return !stop.stop_requested();
}

// waitForLine that ends early when `stop` is requested; false when stopped.
inline bool waitForLine(std::chrono::steady_clock::time_point moment, std::stop_token stop) {
  if (!sleepUntil(moment - std::chrono::milliseconds(1), stop)) return false;
  while (std::chrono::steady_clock::now() < moment) {
    if (stop.stop_requested()) return false;
    std::this_thread::yield();
  }
  return !stop.stop_requested();
}

// The line's own clock over a run of sends to one port. A port's transmit-empty report is not
// enough to pace the sends: a USB serial adapter reports an empty transmitter while bytes still
// sit in its own buffer, and an emulated port (a pseudo-terminal behind Wine's COM port) reports
// it as soon as the bytes are handed on. Sends paced by that report alone run ahead of the
// line, the bytes pile up, and a later send times out behind them. So the sender keeps the
// line's time itself: a send writes only once the line can have carried every byte handed to
// it before, and its time limit counts the bytes still ahead of it on the line as well as its
// own.
struct LineClock {
  using Clock = std::chrono::steady_clock;
  Clock::time_point free{};  // when the line has carried every byte handed to it so far

  // The time until the line is free, zero when it is free already.
  Clock::duration ahead(Clock::time_point now) const {
    return free > now ? free - now : Clock::duration::zero();
  }
  // `bytes` more are handed to the line at `now`: they follow the bytes still ahead, or start
  // at once on a free line. Returns when they will have been carried.
  Clock::time_point hand(std::uint64_t bytes, Clock::time_point now) {
    free = (free > now ? free : now) + lineTime(bytes);
    return free;
  }
};

}  // namespace nelvik::platform
