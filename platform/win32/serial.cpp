// The serial port on Windows: the communications functions of Win32 on a port opened for
// overlapped I/O, so that the write and the wait for the empty transmitter each have a time
// limit (a line whose flow control is stuck, or an adapter pulled, cannot hang the program).
// Otherwise the steps are the classic ones: open with no sharing, drop what was received, set
// 57600 8N2 leaving every other line setting as the port has it, ask for the transmit-empty
// event, set the driver queues, one write, wait until the transmitter is empty, close.
#include <windows.h>

#include "platform/serial.h"
#include "platform/win32/wide.h"

namespace nelvik::platform {

namespace {

constexpr DWORD kQueueSize = 50000;  // driver input and output queues, bytes
constexpr DWORD kBaudRate = 57600;
constexpr DWORD kBitsPerByte = 11;  // start bit, 8 data bits, 2 stop bits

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

// How long the line itself needs for `count` bytes, in milliseconds, rounded up. A wait for
// bytes to leave is allowed this plus the stall limit.
DWORD lineMilliseconds(std::size_t count) {
  const unsigned long long bits = static_cast<unsigned long long>(count) * kBitsPerByte * 1000;
  return static_cast<DWORD>((bits + kBaudRate - 1) / kBaudRate);
}

DWORD limitMilliseconds(std::chrono::milliseconds stallLimit, std::size_t count) {
  return static_cast<DWORD>(stallLimit.count()) + lineMilliseconds(count);
}

// Waits at most `limitMs` for the overlapped operation `ov` to end. When it does not end in
// time it is cancelled, and its end is awaited all the same: the OVERLAPPED and the buffer
// belong to the driver until then. Returns whether it ended (not cancelled) with success.
enum class Ended { Done, Failed, TimedOut };
Ended awaitOverlapped(HANDLE port, OVERLAPPED& ov, DWORD limitMs, DWORD& transferred) {
  if (::WaitForSingleObject(ov.hEvent, limitMs) == WAIT_OBJECT_0)
    return ::GetOverlappedResult(port, &ov, &transferred, FALSE) ? Ended::Done : Ended::Failed;
  ::CancelIoEx(port, &ov);
  // A request that ended just before the cancel counts as ended.
  return ::GetOverlappedResult(port, &ov, &transferred, TRUE) ? Ended::Done : Ended::TimedOut;
}

// One write of all `bytes`. Fails when they are not all taken within the limit.
bool writeAll(HANDLE port, HANDLE event, std::span<const std::uint8_t> bytes,
              std::chrono::milliseconds stallLimit, std::string& why) {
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
  const DWORD limit = limitMilliseconds(stallLimit, bytes.size());
  switch (awaitOverlapped(port, ov, limit, written)) {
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
bool awaitEmptyTransmitter(HANDLE port, HANDLE event, std::size_t count,
                           std::chrono::milliseconds stallLimit, std::string& why) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  ::ResetEvent(event);
  DWORD events = 0;
  if (!::WaitCommEvent(port, &events, &ov) && ::GetLastError() != ERROR_IO_PENDING) return true;
  DWORD unused = 0;
  const DWORD limit = limitMilliseconds(stallLimit, count);
  if (awaitOverlapped(port, ov, limit, unused) == Ended::TimedOut) {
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

SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes) {
  return sendToPort(devicePath, bytes, kSendStallLimit);
}

SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes,
                      std::chrono::milliseconds stallLimit) {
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
  dcb.BaudRate = kBaudRate;
  dcb.ByteSize = 8;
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

  std::string why;
  if (!writeAll(port.h, event.h, bytes, stallLimit, why) ||
      !awaitEmptyTransmitter(port.h, event.h, bytes.size(), stallLimit, why)) {
    // Drop what is still queued so that closing the port does not wait for it.
    ::PurgeComm(port.h, PURGE_TXABORT | PURGE_TXCLEAR);
    return failure(ResultKind::SendFailed, devicePath, why);
  }
  return SendResult{};
}

}  // namespace nelvik::platform
