// The terminal on Windows: the console API, and a console control handler that only sets a
// flag and wakes the sleeper.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/terminal.h"
#include "platform/win32/wide.h"

namespace nelvik::platform {

namespace {

HANDLE handleOf(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::atomic<bool> gStopRequested{false};

// The event the handler sets, so that sleepUntil ends at once. Made once and never closed: the
// handler runs on a thread of its own and may still be running when a guard goes away, so the
// handle it reads must stay valid for the whole run (and is written only before any handler is
// registered).
HANDLE wakeEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Set when the guard goes away: the program has stopped what it was doing.
HANDLE stoppedEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Ctrl-C, Ctrl-Break, a closed console window, logoff and shutdown. Runs on a thread of its own.
BOOL WINAPI onConsoleEvent(DWORD event) {
  gStopRequested = true;
  if (HANDLE wake = wakeEvent()) ::SetEvent(wake);
  // After a closed window, a logoff or a shutdown the system ends the process as soon as this
  // handler returns (or after about five seconds): it waits here until the program has stopped
  // (an upload ends after its block and its state is kept), within that time.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    if (HANDLE stopped = stoppedEvent()) ::WaitForSingleObject(stopped, 10000);
  return TRUE;  // handled: after Ctrl-C and Ctrl-Break the process is not ended
}

// The bytes of a character cut off at the end of the last write to each console stream; they
// are written with the rest of it.
std::string gPending[2];

// How many bytes at the end of `text` begin a UTF-8 character that is not complete yet.
std::size_t incompleteTail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

constexpr std::size_t kConsoleChunk = 16384;

// A console shows the UTF-8 bytes of one character right only when they arrive in one write,
// so text goes to it as UTF-16, whole characters only: a character cut at the end waits for the
// next write. Written a line at a time where the text is long.
bool writeToConsole(StandardStream stream, HANDLE console, std::string_view bytes) {
  std::string& pending = gPending[stream == StandardStream::Output ? 0 : 1];
  pending.append(bytes);
  const std::size_t whole = pending.size() - incompleteTail(pending);
  std::size_t start = 0;
  bool ok = true;
  while (ok && start < whole) {
    // At most about 16 KiB at a time, cut after a line end when there is one.
    std::size_t end = whole;
    if (end - start > kConsoleChunk) {
      const std::size_t lineEnd = pending.rfind('\n', start + kConsoleChunk);
      const std::string_view chunk = std::string_view(pending).substr(start, kConsoleChunk);
      end = lineEnd != std::string::npos && lineEnd >= start
                ? lineEnd + 1
                : start + kConsoleChunk - incompleteTail(chunk);
    }
    const std::wstring wide = win32::widen(std::string_view(pending).substr(start, end - start));
    const wchar_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, p, static_cast<DWORD>(left), &written, nullptr) ||
          written == 0) {
        ok = false;
        break;
      }
      p += written;
      left -= written;
    }
    start = end;
  }
  pending.erase(0, ok ? whole : pending.size());
  return ok;
}

// A console's mode as the program found it, put back when the program ends.
struct ConsoleModeKept {
  HANDLE console = nullptr;
  DWORD mode = 0;
  ~ConsoleModeKept() {
    if (console) ::SetConsoleMode(console, mode);
  }
};

// Turns the console's escape processing on and checks that it reads escapes: a sequence that
// draws nothing (colours back to normal) must leave the cursor where it was. Where the console
// drew it as text instead, it is wiped out again and the mode put back.
bool enableEscapes(HANDLE console) {
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    if (!::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    static ConsoleModeKept kept[2];
    ConsoleModeKept& k = kept[console == ::GetStdHandle(STD_OUTPUT_HANDLE) ? 0 : 1];
    if (!k.console) k = {console, mode};
  }
  CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
  if (!::GetConsoleScreenBufferInfo(console, &before)) return false;
  DWORD written = 0;
  ::WriteConsoleW(console, L"\x1b[0m", 4, &written, nullptr);
  if (!::GetConsoleScreenBufferInfo(console, &after)) return false;
  if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
      after.dwCursorPosition.Y == before.dwCursorPosition.Y)
    return true;
  const DWORD drawn =
      static_cast<DWORD>((after.dwCursorPosition.Y - before.dwCursorPosition.Y) * before.dwSize.X +
                         after.dwCursorPosition.X - before.dwCursorPosition.X);
  ::FillConsoleOutputCharacterW(console, L' ', drawn, before.dwCursorPosition, &written);
  ::SetConsoleCursorPosition(console, before.dwCursorPosition);
  ::SetConsoleMode(console, mode);
  return false;
}

}  // namespace

bool terminalReadsEscapes(StandardStream stream) {
  static int known[2] = {-1, -1};  // per stream: -1 not asked yet, else the answer
  int& answer = known[stream == StandardStream::Output ? 0 : 1];
  if (answer < 0) answer = enableEscapes(handleOf(stream)) ? 1 : 0;
  return answer == 1;
}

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
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return writeToConsole(stream, handle, bytes);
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
  if (HANDLE wake = wakeEvent()) ::ResetEvent(wake);
  if (HANDLE stopped = stoppedEvent()) ::ResetEvent(stopped);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  if (HANDLE stopped = stoppedEvent()) ::SetEvent(stopped);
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
    if (HANDLE wake = wakeEvent()) {
      ::WaitForSingleObject(wake, wait);
    } else {
      ::Sleep(wait);
    }
  }
  return false;
}

}  // namespace nelvik::platform
