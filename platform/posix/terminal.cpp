// The terminal on POSIX systems: isatty, TIOCGWINSZ, and signal handlers that only set a flag.
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace nelvik::platform {

namespace {

int descriptor(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

volatile sig_atomic_t gStopRequested = 0;

extern "C" void onStopSignal(int) {
  gStopRequested = 1;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kStopSignals)] = {};

}  // namespace

bool isTerminal(StandardStream stream) {
  return ::isatty(descriptor(stream)) != 0;
}

bool terminalReadsEscapes(StandardStream stream) {
  return isTerminal(stream);
}

int terminalColumns(StandardStream stream) {
  struct winsize size {};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool writeAll(StandardStream stream, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(descriptor(stream), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

InterruptGuard::InterruptGuard() {
  gStopRequested = 0;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a signal wakes a sleep or a wait at once
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

bool InterruptGuard::requested() const {
  return gStopRequested != 0;
}

bool InterruptGuard::sleepUntil(std::chrono::steady_clock::time_point deadline) const {
  // The steady clock is CLOCK_MONOTONIC here; an absolute sleep on it ends on time however
  // often a signal breaks it.
  const auto since = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - seconds).count());
  while (!gStopRequested) {
    if (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR) return true;
  }
  return false;
}

}  // namespace nelvik::platform
