#include "device/line_pace.h"

#include <algorithm>
#include <thread>

namespace nelvik::device {

long readPaced(const platform::PseudoTerminal& pty, LinePace& pace, std::uint8_t* buffer,
               std::size_t capacity, int timeoutMs) {
  std::this_thread::sleep_until(pace.free);
  const std::size_t most = std::min(capacity, kPaceChunk);
  // Waiting bytes kept the line busy since it was last free: they continue from there, so a
  // sleep that ended late is made up for instead of slowing the line down.
  long n = platform::readPseudoTerminal(pty, buffer, most, 0);
  const auto now = LinePace::Clock::now();
  // Made up for at most one chunk's time: bytes that came after a pause (while the caller was
  // busy elsewhere) must not pass faster than the line.
  pace.free = std::max(pace.free, now - pace.byteTime * static_cast<long>(kPaceChunk));
  if (n == 0) {
    n = platform::readPseudoTerminal(pty, buffer, most, timeoutMs);
    if (n <= 0) return n;
    pace.free = std::max(pace.free, LinePace::Clock::now());  // the line was quiet
  } else if (n < 0) {
    return n;
  }
  pace.free += pace.byteTime * n;
  std::this_thread::sleep_until(pace.free);
  return n;
}

}  // namespace nelvik::device
