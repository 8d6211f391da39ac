// Pseudo-terminal pairs on POSIX systems.
#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/board_line.h"

namespace nelvik::platform {

namespace {

// The message is built from errno before closing, since close may change errno; closing then
// leaves the caller holding no descriptor after any failed step.
bool fail(PseudoTerminal& pty, std::string& error, const char* step) {
  error = std::string(step) + ": " + std::strerror(errno);
  closePseudoTerminal(pty);
  return false;
}

}  // namespace

bool havePseudoTerminals() {
  return true;
}

bool openPseudoTerminal(PseudoTerminal& pty, std::string& error) {
  // Reset first, so a failure's cleanup closes only descriptors opened by this call and never ones
  // left from an earlier pair.
  pty = PseudoTerminal{};
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0) return fail(pty, error, "posix_openpt");
  ::fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  if (::grantpt(pty.master) != 0) return fail(pty, error, "grantpt");
  if (::unlockpt(pty.master) != 0) return fail(pty, error, "unlockpt");
  // ptsname returns text a later call may overwrite, so it is copied into slavePath at once.
  const char* name = ::ptsname(pty.master);
  if (name == nullptr) return fail(pty, error, "ptsname");
  pty.slavePath = name;
  pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) return fail(pty, error, "open slave");

  // The board's end speaks the line a send sets up, so a sender finds its settings as they were.
  if (!posix::setBoardLine(pty.slave)) return fail(pty, error, "setting up the line");
  return true;
}

void closePseudoTerminal(PseudoTerminal& pty) {
  if (pty.slave >= 0) ::close(pty.slave);
  if (pty.master >= 0) ::close(pty.master);
  pty.slave = pty.master = -1;
}

long readPseudoTerminal(const PseudoTerminal& pty, std::uint8_t* buffer, std::size_t capacity,
                        int timeoutMs) {
  pollfd p{pty.master, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  // A signal breaking the wait counts as nothing arrived; any other poll error reports the master
  // side as failed.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  // Poll reported only an error or hang-up, so a read would bring nothing.
  if ((p.revents & POLLIN) == 0) return -1;  // hung up or failed, with nothing to read
  const ssize_t n = ::read(pty.master, buffer, capacity);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  return static_cast<long>(n);
}

}  // namespace nelvik::platform
