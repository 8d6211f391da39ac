// TCP connections on POSIX systems: getaddrinfo, a non-blocking connect awaited with poll, and
// writes that never raise SIGPIPE.
#include "platform/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nelvik::platform {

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

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

struct Addresses {
  addrinfo* list = nullptr;
  ~Addresses() {
    if (list) ::freeaddrinfo(list);
  }
};

Result lookUp(const std::string& host, int port, Addresses& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  const std::string service = std::to_string(port);
  const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.list);
  if (error != 0) {
    const std::string why = error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error);
    return Result{ResultKind::PortUnavailable, "the host " + host + " does not resolve: " + why};
  }
  return Result{};
}

// One address: a non-blocking connect that ends by `deadline`. The socket on success, -1 and
// `why` otherwise.
int connectOne(const addrinfo& address, Clock::time_point deadline, std::string& why) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      why = ready == 0 ? "no answer in time" : std::strerror(errno);
      ::close(fd);
      return -1;
    }
    break;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    why = std::strerror(error);
    ::close(fd);
    return -1;
  }
  // Small writes (a 30-byte packet, the telnet answers) go out at once.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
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
  for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
    const int fd = connectOne(*a, deadline, why);
    if (fd >= 0) {
      connection = NetConnection(new NetConnectionHandle{fd});
      return Result{};
    }
    if (Clock::now() >= deadline) break;
  }
  return Result{ResultKind::PortUnavailable, "cannot connect: " + why};
}

Result netWrite(NetConnection& connection, std::span<const std::uint8_t> bytes,
                std::chrono::milliseconds stallLimit) {
  const int fd = connection->fd;
  std::size_t done = 0;
  Clock::time_point deadline = Clock::now() + stallLimit;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      deadline = Clock::now() + stallLimit;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return Result{ResultKind::SendFailed,
                    std::string("the connection failed: ") + std::strerror(errno)};
    const int wait = millisecondsLeft(deadline);
    if (wait == 0)
      return Result{ResultKind::SendFailed, "no byte could be written for " +
                                                std::to_string(stallLimit.count()) + " ms (" +
                                                std::to_string(done) + " of " +
                                                std::to_string(bytes.size()) + " bytes written)"};
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, wait) < 0 && errno != EINTR)
      return Result{ResultKind::SendFailed, std::string("poll: ") + std::strerror(errno)};
  }
  return Result{};
}

long netRead(NetConnection& connection, std::uint8_t* buffer, std::size_t capacity,
             std::chrono::milliseconds wait, std::string& why) {
  const int fd = connection->fd;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, capacity, 0);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) {
      why = "the server closed the connection";
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      why = std::string("the connection failed: ") + std::strerror(errno);
      return -1;
    }
    const int left = millisecondsLeft(deadline);
    if (left == 0) return 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) {
      why = std::string("poll: ") + std::strerror(errno);
      return -1;
    }
  }
}

}  // namespace nelvik::platform
