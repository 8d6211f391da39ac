// The serial port on POSIX systems: termios, an exclusive open, and a send that cannot hang.
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/line.h"
#include "platform/posix/board_line.h"

namespace nelvik::platform {

namespace {

using Clock = std::chrono::steady_clock;

Result failure(ResultKind kind, const std::string& devicePath, const std::string& why) {
  return Result{kind, devicePath + ": " + why};
}

std::string errnoText(int error) {
  return std::strerror(error);
}

// The open port. The destructor gives up the exclusive claim and closes it, on every path.
struct OpenPort {
  int fd = -1;
  bool exclusive = false;
  ~OpenPort() {
    if (fd < 0) return;
    // TIOCEXCL stays on the terminal while any other descriptor keeps it open (a simulated
    // board holds its line open for good); clear it so the next send can open the port again.
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
  }
};

// Whether another program has claimed the terminal with TIOCEXCL. Only a privileged process
// gets past such a claim when opening, so it has to ask; where the question cannot be asked,
// the open has already answered it.
#ifdef TIOCGEXCL
bool heldExclusively(int fd) {
  int held = 0;
  return ::ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0;
}
#else
bool heldExclusively(int) {
  return false;
}
#endif

// Milliseconds left until `deadline`, rounded up so a wait never ends early; 0 once it passed.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes every byte. Gives up when no byte could be written for `stallLimit`.
bool writeAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds stallLimit,
              std::stop_token stop, std::string& why) {
  std::size_t done = 0;
  Clock::time_point deadline = Clock::now() + stallLimit;
  while (done < bytes.size()) {
    if (stop.stop_requested()) return false;
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      deadline = Clock::now() + stallLimit;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      why = "write: " + errnoText(errno);
      return false;
    }
    const int wait = millisecondsLeft(deadline);
    if (wait == 0) {
      why = "no byte could be written for " + std::to_string(stallLimit.count()) + " ms (" +
            std::to_string(done) + " of " + std::to_string(bytes.size()) + " bytes written)";
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, std::min(wait, 50));
    if (ready < 0 && errno != EINTR) {
      why = "poll: " + errnoText(errno);
      return false;
    }
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      why = "the line hung up";
      return false;
    }
  }
  return true;
}

// Waits until the driver's output queue is empty, then for the last byte to leave (tcdrain).
// tcdrain alone can wait for ever on a stuck line, so the queue is watched first: the wait
// fails once the queue has not shrunk for `stallLimit`. A stop lets the bytes already written
// go out for as long as the line needs for them (and a little more): a block cut in the middle
// would be no block at all, while one that went out whole is on the board.
bool drain(int fd, std::chrono::milliseconds stallLimit, std::stop_token stop, std::string& why) {
  int queued = 0;
  int lastQueued = -1;
  Clock::time_point deadline = Clock::now() + stallLimit;
  std::optional<Clock::time_point> stopLimit;
  while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
    if (stop.stop_requested() && !stopLimit)
      stopLimit = Clock::now() + lineTime(std::uint64_t(queued)) + std::chrono::milliseconds(20);
    if (stopLimit && Clock::now() >= *stopLimit) return false;
    if (queued != lastQueued) {
      lastQueued = queued;
      deadline = Clock::now() + stallLimit;
    } else if (Clock::now() >= deadline) {
      why = std::to_string(queued) + " bytes did not leave the port within " +
            std::to_string(stallLimit.count()) + " ms";
      return false;
    }
    // Sleep about as long as the queued bytes need on the line, so the wait ends close to the
    // moment the queue runs empty: a fixed short step overshoots that moment by half a step on
    // average, and every block pays it as idle line.
    const auto queuedTime =
        std::chrono::duration_cast<std::chrono::microseconds>(lineTime(std::uint64_t(queued)));
    std::this_thread::sleep_for(
        std::clamp(queuedTime, std::chrono::microseconds(200), std::chrono::microseconds(50'000)));
  }
  while (::tcdrain(fd) != 0) {
    if (errno != EINTR) break;  // a port that cannot say when it is empty has sent what it could
  }
  return true;
}

}  // namespace

std::string serialDeviceForPort(int portNumber) {
  const std::string local = "COM" + std::to_string(portNumber);
  // symlink_status: a link whose target is missing still names this port, so the send fails
  // with "port missing" rather than silently going to /dev/ttyS<n-1>.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(local, error);
  if (!error && status.type() != std::filesystem::file_type::not_found) return local;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

const char* portNamingHelp() {
  return "the file COMn in the current folder if it exists, else /dev/ttyS<n-1>";
}

SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes,
                      LineClock& line, std::chrono::milliseconds stallLimit, std::stop_token stop) {
  if (stop.stop_requested()) return Result{ResultKind::Stopped, devicePath};
  OpenPort port;
  port.fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port.fd < 0) return failure(ResultKind::PortUnavailable, devicePath, errnoText(errno));
  if (!::isatty(port.fd))
    return failure(ResultKind::PortUnavailable, devicePath, "not a serial port");

  // No sharing: another program that holds the port, by TIOCEXCL or by a lock, keeps it.
  if (heldExclusively(port.fd) ||
      (::flock(port.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK))
    return failure(ResultKind::PortUnavailable, devicePath, "held by another program");
  if (::ioctl(port.fd, TIOCEXCL) == 0) port.exclusive = true;

  // Whatever the board side sent before is of no interest: the link only writes.
  ::tcflush(port.fd, TCIFLUSH);
  if (!posix::setBoardLine(port.fd))
    return failure(ResultKind::PortUnavailable, devicePath,
                   "cannot set the line: " + errnoText(errno));

  // Not before the line can have carried what the sends before this one handed to it. The
  // write and the drain below give up only once the port has taken no byte for the stall
  // limit, so their limits stretch with whatever is still ahead on the line.
  if (!waitForLine(line.free, stop)) return Result{ResultKind::Stopped, devicePath};
  const Clock::time_point carried = line.hand(bytes.size(), Clock::now());
  std::string why;
  if (!writeAll(port.fd, bytes, stallLimit, stop, why) || !drain(port.fd, stallLimit, stop, why)) {
    // Drop what is still queued so that closing the port does not wait for it.
    ::tcflush(port.fd, TCOFLUSH);
    if (stop.stop_requested()) return Result{ResultKind::Stopped, devicePath};
    return failure(ResultKind::SendFailed, devicePath, why);
  }
  // An empty driver queue may come early (a pseudo-terminal takes the bytes at once, an adapter
  // keeps some in its own buffer): the send ends when the line has carried them, but for the
  // lead that lets the next send open the port meanwhile. A stop from here on ends the wait
  // at once, Ok: every byte has left the port and the board gets them; the caller's next wait
  // sees the stop.
  sleepUntil(carried - kSendLead, stop);
  return Result{};
}

}  // namespace nelvik::platform
