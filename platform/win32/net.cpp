// TCP connections on Windows: Winsock 2, non-blocking sockets awaited with select, TCP_NODELAY
// and a small send buffer, and the bytes not yet acknowledged from SIO_TCP_INFO where the system
// has it (Windows 10 1703 and later; elsewhere, Wine included, netUnacknowledged cannot tell and
// the link's finish relies on the line's clock and on seeing the server close or reset).
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: timeBeginPeriod, the TCP ioctls.
#include <mmsystem.h>
#include <mstcpip.h>

#include <algorithm>
#include <cstdlib>

#include "platform/net.h"
#include "platform/win32/wide.h"

#ifndef SIO_TCP_INFO
#define SIO_TCP_INFO _WSAIORW(IOC_VENDOR, 39)
#endif

namespace nelvik::platform {

struct NetConnectionHandle {
  SOCKET socket = INVALID_SOCKET;
  unsigned long long handed = 0;  // bytes written to the socket so far
};

void NetConnectionClose::operator()(NetConnectionHandle* handle) const {
  if (!handle) return;
  if (handle->socket != INVALID_SOCKET) ::closesocket(handle->socket);
  delete handle;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr long long kStopSliceUs = 50'000;

// Winsock is started once for the whole run, the first time it is needed. So is the system's
// fine timer: the line's clock paces every send of a network link by waits that would otherwise
// end up to a 15.6 ms tick late (the serial port asks for it per send).
bool winsockStarted(std::string& why) {
  static const int started = [] {
    ::timeBeginPeriod(1);
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) why = "Winsock: " + win32::systemMessage(started);
  return started == 0;
}

// The time until `deadline`, at most one stop slice; zero once it has passed.
timeval slice(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
  const long long us = std::clamp<long long>(left.count(), 0, kStopSliceUs);
  return timeval{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
}

std::string socketError(int error) {
  return win32::systemMessage(static_cast<unsigned long>(error));
}

Result inUse(int error) {
  const NetCause cause =
      error == WSAECONNABORTED || error == WSAESHUTDOWN ? NetCause::Closed : NetCause::Reset;
  return Result{ResultKind::SendFailed, socketError(error), cause};
}

NetCause connectCause(int error) {
  return error == WSAECONNREFUSED ? NetCause::Refused : NetCause::ConnectFailed;
}

// The layout of TCP_INFO_v0 (mstcpip.h declares it only for Windows 10 1703 and later).
struct TcpInfo {
  int state;
  ULONG mss;
  ULONG64 connectionTimeMs;
  BOOLEAN timestampsEnabled;
  ULONG rttUs;
  ULONG minRttUs;
  ULONG bytesInFlight;
  ULONG cwnd;
  ULONG sndWnd;
  ULONG rcvWnd;
  ULONG rcvBuf;
  ULONG64 bytesOut;
  ULONG64 bytesIn;
  ULONG bytesReordered;
  ULONG bytesRetrans;
  ULONG fastRetrans;
  ULONG dupAcksIn;
  ULONG timeoutEpisodes;
  UCHAR synRetrans;
};

}  // namespace

std::string netAddressText(const NetAddress& address) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  ::getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<socklen_t>(address.bytes.size()), host, sizeof host, service,
                sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  return address.v6 ? "[" + std::string(host) + "]:" + service : std::string(host) + ":" + service;
}

NetLookup systemLookUp(const std::string& host, int port, bool numericOnly) {
  NetLookup found;
  std::string why;
  if (!winsockStarted(why)) {
    found.result = Result{ResultKind::NetworkUnavailable, why, NetCause::LookupFailed};
    return found;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  const std::wstring service = std::to_wstring(port);
  ADDRINFOW* list = nullptr;
  const int error = ::GetAddrInfoW(win32::widen(host).c_str(), service.c_str(), &hints, &list);
  if (error != 0) {
    found.result =
        Result{ResultKind::NetworkUnavailable, socketError(error), NetCause::LookupFailed};
    return found;
  }
  for (const ADDRINFOW* a = list; a; a = a->ai_next)
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
      addLookedUpAddress(found, a->ai_addr, a->ai_addrlen, a->ai_family == AF_INET6);
  ::FreeAddrInfoW(list);
  return found;
}

NetConnection startConnect(const NetAddress& address, Result& failure) {
  std::string why;
  if (!winsockStarted(why)) {
    failure = Result{ResultKind::NetworkUnavailable, why, NetCause::ConnectFailed};
    return {};
  }
  const auto* where = reinterpret_cast<const sockaddr*>(address.bytes.data());
  const SOCKET s = ::socket(where->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    failure = Result{ResultKind::NetworkUnavailable, socketError(::WSAGetLastError()),
                     NetCause::ConnectFailed};
    return {};
  }
  NetConnection connection(new NetConnectionHandle{s, 0});
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  // Small writes (a 30-byte packet, the telnet answers) go out at once, and a server that stops
  // reading stalls our writes after a few blocks.
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  const int buffer = kNetSendBuffer;
  ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  if (::connect(s, where, static_cast<int>(address.bytes.size())) != 0) {
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      failure = Result{ResultKind::NetworkUnavailable, socketError(error), connectCause(error)};
      return {};
    }
  }
  return connection;
}

int waitForConnect(std::span<NetConnection* const> pending, std::chrono::milliseconds wait) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (NetConnection* c : pending) {
    FD_SET((*c)->socket, &writable);
    FD_SET((*c)->socket, &failed);
  }
  const long long us = std::max<long long>(wait.count(), 0) * 1000;
  timeval limit{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
  if (::select(0, nullptr, &writable, &failed, &limit) <= 0) return -1;
  for (std::size_t i = 0; i < pending.size(); ++i)
    if (FD_ISSET((*pending[i])->socket, &writable) || FD_ISSET((*pending[i])->socket, &failed))
      return static_cast<int>(i);
  return -1;
}

Result connectOutcome(NetConnection& connection) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(connection->socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) != 0)
    error = ::WSAGetLastError();
  if (error == 0) return Result{};
  return Result{ResultKind::NetworkUnavailable, socketError(error), connectCause(error)};
}

Result netWrite(NetConnection& connection, std::span<const std::uint8_t> bytes,
                std::chrono::milliseconds stallLimit, std::stop_token stop) {
  const SOCKET s = connection->socket;
  std::size_t done = 0;
  Clock::time_point deadline = Clock::now() + stallLimit;
  while (done < bytes.size()) {
    if (stop.stop_requested()) return Result{ResultKind::Stopped, ""};
    const int n = ::send(s, reinterpret_cast<const char*>(bytes.data() + done),
                         static_cast<int>(bytes.size() - done), 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      connection->handed += static_cast<unsigned long long>(n);
      deadline = Clock::now() + stallLimit;
      continue;
    }
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return inUse(error);
    if (Clock::now() >= deadline)
      return Result{ResultKind::SendFailed,
                    std::to_string(done) + "/" + std::to_string(bytes.size()) + " B, " +
                        std::to_string(stallLimit.count()) + " ms",
                    NetCause::Stalled};
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval limit = slice(deadline);
    ::select(0, nullptr, &writable, nullptr, &limit);
  }
  return Result{};
}

long netRead(NetConnection& connection, std::uint8_t* buffer, std::size_t capacity,
             std::chrono::milliseconds wait, Result& failure, std::stop_token stop) {
  const SOCKET s = connection->socket;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const int n = ::recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (n > 0) return n;
    if (n == 0) {
      failure = Result{ResultKind::SendFailed, "", NetCause::Closed};
      return -1;
    }
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      failure = inUse(error);
      return -1;
    }
    if (Clock::now() >= deadline || stop.stop_requested()) return 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit = slice(deadline);
    ::select(0, &readable, nullptr, nullptr, &limit);
  }
}

namespace {

bool tcpInfo(NetConnection& connection, TcpInfo& info) {
  DWORD version = 0;
  DWORD returned = 0;
  return ::WSAIoctl(connection->socket, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                    &returned, nullptr, nullptr) == 0 &&
         returned >= sizeof info;
}

}  // namespace

long netPeerWindow(NetConnection& connection) {
  TcpInfo info{};
  return tcpInfo(connection, info) ? static_cast<long>(info.sndWnd) : -1;
}

long netUnacknowledged(NetConnection& connection) {
  TcpInfo info{};
  if (!tcpInfo(connection, info)) return -1;
  // Handed to the socket but not yet sent, and sent but not yet acknowledged.
  const unsigned long long sent =
      info.bytesOut - std::min<ULONG64>(info.bytesOut, info.bytesRetrans);
  const unsigned long long unsent = connection->handed > sent ? connection->handed - sent : 0;
  return static_cast<long>(unsent + info.bytesInFlight);
}

int netSocketWait(NetSocket socket, bool toWrite, std::chrono::milliseconds wait) {
  WSAPOLLFD p{static_cast<SOCKET>(socket), static_cast<SHORT>(toWrite ? POLLWRNORM : POLLRDNORM),
              0};
  const long long ms = std::clamp<long long>(wait.count(), 0, 0x7fffffff);
  const int ready = ::WSAPoll(&p, 1, static_cast<INT>(ms));
  if (ready == SOCKET_ERROR) return -1;
  return ready > 0 ? 1 : 0;
}

long netSocketReceive(NetSocket socket, char* buffer, std::size_t capacity, bool peek) {
  const int n =
      ::recv(static_cast<SOCKET>(socket), buffer,
             static_cast<int>(std::min<std::size_t>(capacity, 0x7fffffff)), peek ? MSG_PEEK : 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long netSocketSend(NetSocket socket, const char* bytes, std::size_t size) {
  const int n = ::send(static_cast<SOCKET>(socket), bytes,
                       static_cast<int>(std::min<std::size_t>(size, 0x7fffffff)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool netSocketAddress(NetSocket socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  int length = sizeof address;
  auto* where = reinterpret_cast<sockaddr*>(&address);
  const SOCKET s = static_cast<SOCKET>(socket);
  if ((peer ? ::getpeername(s, where, &length) : ::getsockname(s, where, &length)) != 0)
    return false;
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (::getnameinfo(where, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  ip = host;
  port = std::atoi(service);
  return true;
}

void netSocketClose(NetSocket socket) {
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
  ::closesocket(static_cast<SOCKET>(socket));
}

// Winsock keeps the first length of a listening socket's queue; a second listen() succeeds and
// changes nothing, so the queue is as the library made it.
bool netSocketListenDeep(NetSocket socket) {
  return ::listen(static_cast<SOCKET>(socket), SOMAXCONN) == 0;
}

}  // namespace nelvik::platform
