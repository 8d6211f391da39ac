#include "device/line_pace.h"

#include <algorithm>
#include <thread>

namespace nelvik::device {

long readPaced(const platform::PseudoTerminal& pty, LinePace& pace, std::uint8_t* buffer,
               std::size_t capacity, int timeoutMs) {
  std::this_thread::sleep_until(pace.free);
  std::uint8_t incoming[kPaceHold];
  const std::size_t room = kPaceHold - std::min(pace.held.size(), kPaceHold);
  long n = platform::readPseudoTerminal(pty, incoming, room, 0);
  if (n < 0) return n;
  if (pace.held.empty()) {
    if (n == 0) {
      n = platform::readPseudoTerminal(pty, incoming, room, timeoutMs);
      if (n <= 0) return n;
      pace.free = std::max(pace.free, LinePace::Clock::now());  // the line was quiet
    } else {
      // Nothing was held back, so these may have come after a pause while the caller was busy
      // elsewhere: they start no earlier than one chunk's time ago.
      pace.free = std::max(pace.free,
                           LinePace::Clock::now() - pace.byteTime * static_cast<long>(kPaceChunk));
    }
  }
  pace.held.insert(pace.held.end(), incoming, incoming + n);
  const std::size_t taken = std::min({capacity, kPaceChunk, pace.held.size()});
  std::copy_n(pace.held.begin(), taken, buffer);
  pace.held.erase(pace.held.begin(), pace.held.begin() + static_cast<long>(taken));
  pace.free += pace.byteTime * static_cast<long>(taken);
  std::this_thread::sleep_until(pace.free);
  return static_cast<long>(taken);
}

}  // namespace nelvik::device
