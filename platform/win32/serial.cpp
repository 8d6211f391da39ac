// The serial port on Windows: the communications functions of Win32 on a port opened for
// overlapped I/O, so that the write and the wait for the empty transmitter each have a time
// limit (a line whose flow control is stuck, or an adapter pulled, cannot hang the program).
// Otherwise the steps are the classic ones: open with no sharing, drop what was received, set
// the board's line leaving every other line setting as the port has it, ask for the
// transmit-empty event, set the driver queues, one write, wait until the transmitter is empty,
// close. The line's own clock (platform/line.h) paces the writes: the transmit-empty event
// alone comes too early on USB adapters and on Wine's ports.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/line.h"
#include "platform/serial.h"
#include "platform/win32/wide.h"

namespace nelvik::platform {

namespace {

constexpr DWORD kQueueSize = 50000;  // driver input and output queues, bytes

using Clock = LineClock::Clock;

SendResult failure(ResultKind kind, const std::string& devicePath, const std::string& why) {
  return SendResult{kind, devicePath + ": " + why};
}

// Handles closed on every path.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// The stall limit beyond the time until `carried`: the moment the line will have carried the
// bytes still ahead on it and those of this send. Milliseconds, rounded up.
DWORD limitMilliseconds(std::chrono::milliseconds stallLimit, Clock::time_point carried) {
  const auto ahead =
      std::chrono::ceil<std::chrono::milliseconds>(LineClock{carried}.ahead(Clock::now()));
  return static_cast<DWORD>((stallLimit + ahead).count());
}

// The system's timer ticks every 15.6 ms unless a program asks for more: a wait for the line
// would then end up to a tick late, and every block would pay it as idle line.
struct FineTimer {
  FineTimer() { ::timeBeginPeriod(1); }
  ~FineTimer() { ::timeEndPeriod(1); }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};

// Waits at most `limitMs` for the overlapped operation `ov` to end. When it does not end in
// time it is cancelled, and its end is awaited all the same: the OVERLAPPED and the buffer
// belong to the driver until then. Returns whether it ended (not cancelled) with success.
// A stop requested meanwhile cancels it within 50 ms.
enum class Ended { Done, Failed, TimedOut };
Ended awaitOverlapped(HANDLE port, OVERLAPPED& ov, DWORD limitMs, DWORD& transferred,
                      std::stop_token stop) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const DWORD slice = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 50));
    if (::WaitForSingleObject(ov.hEvent, slice) == WAIT_OBJECT_0)
      return ::GetOverlappedResult(port, &ov, &transferred, FALSE) ? Ended::Done : Ended::Failed;
    if (left.count() <= 50 || stop.stop_requested()) break;
  }
  ::CancelIoEx(port, &ov);
  // A request that ended just before the cancel counts as ended.
  return ::GetOverlappedResult(port, &ov, &transferred, TRUE) ? Ended::Done : Ended::TimedOut;
}

// One write of all `bytes`. Fails when they are not all taken within the limit.
bool writeAll(HANDLE port, HANDLE event, std::span<const std::uint8_t> bytes, DWORD limit,
              std::stop_token stop, std::string& why) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(bytes.size());
  if (!::WriteFile(port, bytes.data(), size, nullptr, &ov)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
      why = "write: " + win32::systemMessage(error);
      return false;
    }
  }
  switch (awaitOverlapped(port, ov, limit, written, stop)) {
    case Ended::Done:
      break;
    case Ended::Failed:
      why = "write: " + win32::systemMessage(::GetLastError());
      return false;
    case Ended::TimedOut:
      why = "the write did not finish within " + std::to_string(limit) + " ms";
      return false;
  }
  if (written != size) {
    why = std::to_string(written) + " of " + std::to_string(size) + " bytes written";
    return false;
  }
  return true;
}

// Waits for the transmit-empty event (the mask was set before the write, so an event that came
// already is remembered by the driver). A port that cannot wait for events has sent what it
// could; a wait that does not end within the limit means the bytes are stuck.
bool awaitEmptyTransmitter(HANDLE port, HANDLE event, DWORD limit, std::stop_token stop,
                           std::string& why) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  ::ResetEvent(event);
  DWORD events = 0;
  if (!::WaitCommEvent(port, &events, &ov) && ::GetLastError() != ERROR_IO_PENDING) return true;
  DWORD unused = 0;
  if (awaitOverlapped(port, ov, limit, unused, stop) == Ended::TimedOut) {
    why = "the transmitter did not run empty within " + std::to_string(limit) + " ms";
    return false;
  }
  return true;
}

}  // namespace

std::string serialDeviceForPort(int portNumber) {
  // The device namespace form opens every port; the plain name works only for COM1..COM9.
  return "\\\\.\\COM" + std::to_string(portNumber);
}

const char* portNamingHelp() {
  return "the serial port COMn (opened as \\\\.\\COMn, so COM10..COM15 as well)";
}

SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes,
                      LineClock& line, std::chrono::milliseconds stallLimit, std::stop_token stop) {
  if (stop.stop_requested()) return SendResult{ResultKind::Stopped, devicePath};
  // Share mode 0: no other program may hold the port while we send, nor open it meanwhile.
  const Handle port(::CreateFileW(win32::widen(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!port.valid())
    return failure(ResultKind::PortUnavailable, devicePath, win32::systemMessage(::GetLastError()));

  // Whatever the board side sent before is of no interest: the link only writes.
  ::PurgeComm(port.h, PURGE_RXCLEAR);

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port.h, &dcb))
    return failure(ResultKind::PortUnavailable, devicePath,
                   "not a serial port: " + win32::systemMessage(::GetLastError()));
  static_assert(kLineStopBits == 2, "the line is set with TWOSTOPBITS");
  dcb.BaudRate = kLineBaud;
  dcb.ByteSize = kLineDataBits;
  dcb.Parity = NOPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fParity = FALSE;
  dcb.fAbortOnError = FALSE;  // an error on the line must not stop every later write
  if (!::SetCommState(port.h, &dcb))
    return failure(ResultKind::PortUnavailable, devicePath,
                   "cannot set the line: " + win32::systemMessage(::GetLastError()));

  ::SetCommMask(port.h, EV_TXEMPTY);
  if (!::SetupComm(port.h, kQueueSize, kQueueSize))
    return failure(ResultKind::QueueSetupFailed, devicePath,
                   "SetupComm failed: " + win32::systemMessage(::GetLastError()));

  const Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid())
    return failure(ResultKind::SendFailed, devicePath, win32::systemMessage(::GetLastError()));

  // Not before the line can have carried what the sends before this one handed to it; the
  // limits of the write and of the wait count what is still ahead on the line and this send's
  // own bytes.
  const FineTimer fine;
  if (!waitForLine(line.free, stop)) return SendResult{ResultKind::Stopped, devicePath};
  const Clock::time_point carried = line.hand(bytes.size(), Clock::now());
  std::string why;
  if (!writeAll(port.h, event.h, bytes, limitMilliseconds(stallLimit, carried), stop, why) ||
      !awaitEmptyTransmitter(port.h, event.h, limitMilliseconds(stallLimit, carried), stop, why)) {
    // Drop what is still queued so that closing the port does not wait for it.
    ::PurgeComm(port.h, PURGE_TXABORT | PURGE_TXCLEAR);
    if (stop.stop_requested()) return SendResult{ResultKind::Stopped, devicePath};
    return failure(ResultKind::SendFailed, devicePath, why);
  }
  // The transmit-empty report may come before the bytes have left (see above): the send ends
  // when the line has carried them, but for the lead that lets the next send open the port
  // meanwhile. A stop from here on ends the wait at once, Ok: the bytes have left the port and
  // the board gets them; the caller's next wait sees the stop.
  sleepUntil(carried - kSendLead, stop);
  return SendResult{};
}

}  // namespace nelvik::platform
