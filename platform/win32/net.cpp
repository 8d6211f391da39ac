// TCP connections on Windows: Winsock 2, a non-blocking connect awaited with select, TCP_NODELAY.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: timeBeginPeriod.
#include <mmsystem.h>

#include "platform/net.h"
#include "platform/win32/wide.h"

namespace nelvik::platform {

struct NetConnectionHandle {
  SOCKET socket = INVALID_SOCKET;
};

void NetConnectionClose::operator()(NetConnectionHandle* handle) const {
  if (!handle) return;
  if (handle->socket != INVALID_SOCKET) ::closesocket(handle->socket);
  delete handle;
}

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once for the whole run, the first time a connection is asked for. So is
// the system's fine timer: the line's clock paces every send of a network link by waits that
// would otherwise end up to a 15.6 ms tick late (the serial port asks for it per send).
bool winsockStarted(std::string& why) {
  static const int started = [] {
    ::timeBeginPeriod(1);
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) why = "Winsock does not start: " + win32::systemMessage(started);
  return started == 0;
}

timeval timeLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
  const long long us = left.count() > 0 ? left.count() : 0;
  return timeval{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
}

std::string socketError() {
  return win32::systemMessage(static_cast<unsigned long>(::WSAGetLastError()));
}

struct Addresses {
  ADDRINFOW* list = nullptr;
  ~Addresses() {
    if (list) ::FreeAddrInfoW(list);
  }
};

Result lookUp(const std::string& host, int port, Addresses& addresses) {
  std::string why;
  if (!winsockStarted(why)) return Result{ResultKind::PortUnavailable, why};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  const std::wstring service = std::to_wstring(port);
  const int error =
      ::GetAddrInfoW(win32::widen(host).c_str(), service.c_str(), &hints, &addresses.list);
  if (error != 0)
    return Result{ResultKind::PortUnavailable,
                  "the host " + host + " does not resolve: " +
                      win32::systemMessage(static_cast<unsigned long>(error))};
  return Result{};
}

SOCKET connectOne(const ADDRINFOW& address, Clock::time_point deadline, std::string& why) {
  SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (s == INVALID_SOCKET) {
    why = socketError();
    return s;
  }
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0 &&
      ::WSAGetLastError() != WSAEWOULDBLOCK) {
    why = socketError();
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval limit = timeLeft(deadline);
  const int ready = ::select(0, nullptr, &writable, &failed, &limit);
  int error = 0;
  int length = sizeof error;
  if (ready > 0) ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  if (ready <= 0 || error != 0 || !FD_ISSET(s, &writable)) {
    why = ready == 0  ? "no answer in time"
          : ready < 0 ? socketError()
                      : win32::systemMessage(static_cast<unsigned long>(error));
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  // Small writes (a 30-byte packet, the telnet answers) go out at once.
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return s;
}

}  // namespace

Result resolveHost(const std::string& host, int port) {
  Addresses addresses;
  return lookUp(host, port, addresses);
}

Result connectTcp(const std::string& host, int port, std::chrono::milliseconds limit,
                  NetConnection& connection) {
  const Clock::time_point deadline = Clock::now() + limit;
  Addresses addresses;
  if (Result found = lookUp(host, port, addresses); !found.ok()) return found;
  std::string why = "no address";
  for (const ADDRINFOW* a = addresses.list; a; a = a->ai_next) {
    const SOCKET s = connectOne(*a, deadline, why);
    if (s != INVALID_SOCKET) {
      connection = NetConnection(new NetConnectionHandle{s});
      return Result{};
    }
    if (Clock::now() >= deadline) break;
  }
  return Result{ResultKind::PortUnavailable, "cannot connect: " + why};
}

Result netWrite(NetConnection& connection, std::span<const std::uint8_t> bytes,
                std::chrono::milliseconds stallLimit) {
  const SOCKET s = connection->socket;
  std::size_t done = 0;
  Clock::time_point deadline = Clock::now() + stallLimit;
  while (done < bytes.size()) {
    const int n = ::send(s, reinterpret_cast<const char*>(bytes.data() + done),
                         static_cast<int>(bytes.size() - done), 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      deadline = Clock::now() + stallLimit;
      continue;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
      return Result{ResultKind::SendFailed, "the connection failed: " + socketError()};
    if (Clock::now() >= deadline)
      return Result{ResultKind::SendFailed, "no byte could be written for " +
                                                std::to_string(stallLimit.count()) + " ms (" +
                                                std::to_string(done) + " of " +
                                                std::to_string(bytes.size()) + " bytes written)"};
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval limit = timeLeft(deadline);
    ::select(0, nullptr, &writable, nullptr, &limit);
  }
  return Result{};
}

long netRead(NetConnection& connection, std::uint8_t* buffer, std::size_t capacity,
             std::chrono::milliseconds wait, std::string& why) {
  const SOCKET s = connection->socket;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const int n = ::recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (n > 0) return n;
    if (n == 0) {
      why = "the server closed the connection";
      return -1;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      why = "the connection failed: " + socketError();
      return -1;
    }
    if (Clock::now() >= deadline) return 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit = timeLeft(deadline);
    if (::select(0, &readable, nullptr, nullptr, &limit) == 0) return 0;
  }
}

}  // namespace nelvik::platform
