// The terminal on Windows: the console API, and a console control handler that only sets a
// flag and wakes the sleeper.
#include <windows.h>

#include <atomic>

#include "platform/terminal.h"

namespace nelvik::platform {

namespace {

HANDLE handleOf(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::atomic<bool> gStopRequested{false};
HANDLE gWake = nullptr;  // set by the handler, so that sleepUntil ends at once

// Ctrl-C, Ctrl-Break, a closed console window, logoff and shutdown. Runs on a thread of its own.
BOOL WINAPI onConsoleEvent(DWORD) {
  gStopRequested = true;
  if (gWake) ::SetEvent(gWake);
  return TRUE;  // handled: the process is not ended
}

}  // namespace

bool isTerminal(StandardStream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(handleOf(stream), &mode) != 0;
}

int terminalColumns(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool writeAll(StandardStream stream, std::string_view bytes) {
  const HANDLE handle = handleOf(stream);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
    if (!::WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

InterruptGuard::InterruptGuard() {
  gStopRequested = false;
  gWake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  if (gWake) ::CloseHandle(gWake);
  gWake = nullptr;
}

bool InterruptGuard::requested() const {
  return gStopRequested;
}

bool InterruptGuard::sleepUntil(std::chrono::steady_clock::time_point deadline) const {
  while (!gStopRequested) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    const DWORD wait = left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left.count());
    if (gWake) {
      ::WaitForSingleObject(gWake, wait);
    } else {
      ::Sleep(wait);
    }
  }
  return false;
}

}  // namespace nelvik::platform
