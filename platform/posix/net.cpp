// TCP connections on POSIX systems: getaddrinfo, non-blocking sockets awaited with poll, writes
// that never raise SIGPIPE, and the kernel's count of bytes not yet acknowledged (SIOCOUTQ).
#include "platform/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#if __has_include(<linux/tcp.h>)
#include <linux/tcp.h>  // the whole tcp_info (the C library's lacks the peer's window)
// netPeerWindow reads tcpi_snd_wnd from tcp_info only when this macro is defined.
#define NELVIK_TCP_INFO_WINDOW 1
#else
#include <netinet/tcp.h>
#endif
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#if __has_include(<linux/sockios.h>)
#include <linux/sockios.h>
#endif

namespace nelvik::platform {

// Owns one socket descriptor; NetConnectionClose closes it and frees the handle.
struct NetConnectionHandle {
  int fd = -1;
};

void NetConnectionClose::operator()(NetConnectionHandle* handle) const {
  if (!handle) return;
  if (handle->fd >= 0) ::close(handle->fd);
  delete handle;
}

namespace {

using Clock = std::chrono::steady_clock;

// Each poll in a loop that checks a stop token waits at most this long, so a stop request is
// noticed within about 50 ms.
constexpr int kStopSliceMs = 50;

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline) {
  // Rounding up keeps a deadline 0.4 ms away at 1 ms rather than 0, so the caller polls once more
  // instead of giving up early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A failure of a connection in use, by the system's error.
Result inUse(int error) {
  // EPIPE means the server closed its end; every other error, ECONNRESET included, is reported as
  // a reset.
  const NetCause cause = error == EPIPE ? NetCause::Closed : NetCause::Reset;
  return Result{ResultKind::SendFailed, std::strerror(error), cause};
}

}  // namespace

// If getnameinfo fails, host and service stay empty. An IPv6 address gets brackets so its colons
// stay apart from the port, e.g. "[::1]:4999".
std::string netAddressText(const NetAddress& address) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  ::getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<socklen_t>(address.bytes.size()), host, sizeof host, service,
                sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  return address.v6 ? "[" + std::string(host) + "]:" + service : std::string(host) + ":" + service;
}

// AF_UNSPEC asks for both families. A successful lookup that yields no IPv4 or IPv6 entry returns
// Ok with an empty list, and the caller decides what that means.
NetLookup systemLookUp(const std::string& host, int port, bool numericOnly) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  NetLookup found;
  if (error != 0) {
    // With EAI_SYSTEM the reason is in errno, not in the lookup's own error text.
    const std::string why = error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error);
    found.result = Result{ResultKind::NetworkUnavailable, why, NetCause::LookupFailed};
    return found;
  }
  // addLookedUpAddress drops repeats, such as one address listed once per protocol.
  for (const addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
      addLookedUpAddress(found, a->ai_addr, a->ai_addrlen, a->ai_family == AF_INET6);
  ::freeaddrinfo(list);
  return found;
}

// The socket's family comes from the sa_family stored in the address bytes. It is non-blocking, so
// connect only begins here.
NetConnection startConnect(const NetAddress& address, Result& failure) {
  const auto* where = reinterpret_cast<const sockaddr*>(address.bytes.data());
  const int fd =
      ::socket(where->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    failure = Result{ResultKind::NetworkUnavailable, std::strerror(errno), NetCause::ConnectFailed};
    return {};
  }
  // The descriptor is wrapped before the options and the connect, so every later return closes it.
  NetConnection connection(new NetConnectionHandle{fd});
  // Small writes (a 30-byte packet, the telnet answers) go out at once, and a server that stops
  // reading stalls our writes after a few blocks.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const int buffer = kNetSendBuffer;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  // EINPROGRESS is the usual start, and its result comes through waitForConnect and
  // connectOutcome. A connect that finishes at once, as on loopback, also returns the connection.
  if (::connect(fd, where, static_cast<socklen_t>(address.bytes.size())) != 0 &&
      errno != EINPROGRESS) {
    const int error = errno;
    failure = Result{ResultKind::NetworkUnavailable, std::strerror(error),
                     error == ECONNREFUSED ? NetCause::Refused : NetCause::ConnectFailed};
    return {};
  }
  return connection;
}

// A socket becomes writable, or gets POLLERR or POLLHUP, when its connect ends either way, so any
// nonzero revents counts. The lowest ready index wins. A timeout or an EINTR gives -1, and
// connectTcp loops again.
int waitForConnect(std::span<NetConnection* const> pending, std::chrono::milliseconds wait) {
  std::vector<pollfd> polls;
  for (NetConnection* c : pending) polls.push_back(pollfd{(*c)->fd, POLLOUT, 0});
  const int ready =
      ::poll(polls.data(), polls.size(), static_cast<int>(std::max<long long>(wait.count(), 0)));
  if (ready <= 0) return -1;
  for (std::size_t i = 0; i < polls.size(); ++i)
    if (polls[i].revents != 0) return static_cast<int>(i);
  return -1;
}

Result connectOutcome(NetConnection& connection) {
  int error = 0;
  socklen_t length = sizeof error;
  // SO_ERROR returns the connect's pending error and clears it. Zero means connected.
  if (::getsockopt(connection->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == 0) return Result{};
  return Result{ResultKind::NetworkUnavailable, std::strerror(error),
                error == ECONNREFUSED ? NetCause::Refused : NetCause::ConnectFailed};
}

// The stall deadline is renewed after each partial send, so stallLimit bounds time without
// progress, not the whole write. With a 2000 ms limit, 1024 bytes accepted every 1500 ms never
// stall.
Result netWrite(NetConnection& connection, std::span<const std::uint8_t> bytes,
                std::chrono::milliseconds stallLimit, std::stop_token stop) {
  const int fd = connection->fd;
  std::size_t done = 0;
  Clock::time_point deadline = Clock::now() + stallLimit;
  while (done < bytes.size()) {
    if (stop.stop_requested()) return Result{ResultKind::Stopped, ""};
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      deadline = Clock::now() + stallLimit;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return inUse(errno);
    const int wait = millisecondsLeft(deadline);
    // The detail gives progress and limit, e.g. "512/1024 B, 2000 ms".
    if (wait == 0)
      return Result{ResultKind::SendFailed,
                    std::to_string(done) + "/" + std::to_string(bytes.size()) + " B, " +
                        std::to_string(stallLimit.count()) + " ms",
                    NetCause::Stalled};
    pollfd p{fd, POLLOUT, 0};
    // After at most a slice the loop checks the stop token and tries the send again. An
    // interrupted poll counts as a short wait.
    if (::poll(&p, 1, std::min(wait, kStopSliceMs)) < 0 && errno != EINTR) return inUse(errno);
  }
  return Result{};
}

long netRead(NetConnection& connection, std::uint8_t* buffer, std::size_t capacity,
             std::chrono::milliseconds wait, Result& failure, std::stop_token stop) {
  const int fd = connection->fd;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    // recv is tried before any wait, so a wait of zero still returns bytes already there.
    const ssize_t n = ::recv(fd, buffer, capacity, 0);
    if (n > 0) return static_cast<long>(n);
    // A zero-byte recv is the server's orderly close.
    if (n == 0) {
      failure = Result{ResultKind::SendFailed, "", NetCause::Closed};
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      failure = inUse(errno);
      return -1;
    }
    const int left = millisecondsLeft(deadline);
    // Stop is checked only after a read attempt, so bytes already waiting are still returned.
    if (left == 0 || stop.stop_requested()) return 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, std::min(left, kStopSliceMs)) < 0 && errno != EINTR) {
      failure = inUse(errno);
      return -1;
    }
  }
}

long netUnacknowledged(NetConnection& connection) {
#ifdef SIOCOUTQ
  // Linux: the bytes in the send queue that the peer has not acknowledged (sent or not).
  int queued = 0;
  // SIOCOUTQ counts bytes both unsent and sent but not yet acknowledged.
  if (::ioctl(connection->fd, SIOCOUTQ, &queued) == 0) return queued;
#else
  (void)connection;
#endif
  return -1;
}

long netPeerWindow(NetConnection& connection) {
#ifdef NELVIK_TCP_INFO_WINDOW
  tcp_info info{};
  socklen_t length = sizeof info;
  // tcpi_snd_wnd is at the end of the structure: a kernel that does not fill it says so by the
  // length it gives back.
  if (::getsockopt(connection->fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
      length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
    return static_cast<long>(info.tcpi_snd_wnd);
#else
  (void)connection;
#endif
  return -1;
}

// Without a stop token, this waits the full time. After EINTR it polls again for only what is
// left, so interruptions do not lengthen the wait.
int netSocketWait(NetSocket socket, bool toWrite, std::chrono::milliseconds wait) {
  pollfd p{static_cast<int>(socket), static_cast<short>(toWrite ? POLLOUT : POLLIN), 0};
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
    // poll also reports an error or hang-up as ready, so 1 can mean the socket has failed.
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

long netSocketReceive(NetSocket socket, char* buffer, std::size_t capacity, bool peek) {
  for (;;) {
    // MSG_PEEK leaves the bytes in the socket's queue.
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, capacity, peek ? MSG_PEEK : 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

long netSocketSend(NetSocket socket, const char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(static_cast<int>(socket), bytes, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool netSocketAddress(NetSocket socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* where = reinterpret_cast<sockaddr*>(&address);
  const int fd = static_cast<int>(socket);
  if ((peer ? ::getpeername(fd, where, &length) : ::getsockname(fd, where, &length)) != 0)
    return false;
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (::getnameinfo(where, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  ip = host;
  // NI_NUMERICSERV makes the service a decimal port, which atoi reads.
  port = std::atoi(service);
  return true;
}

void netSocketClose(NetSocket socket) {
  ::shutdown(static_cast<int>(socket), SHUT_RDWR);
  ::close(static_cast<int>(socket));
}

// Linux takes a second listen() on a listening socket as a new length of its queue.
bool netSocketListenDeep(NetSocket socket) {
  return ::listen(static_cast<int>(socket), SOMAXCONN) == 0;
}

}  // namespace nelvik::platform
