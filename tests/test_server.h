// A small TCP server on 127.0.0.1 for the network link's tests: listens on a port the system
// picks, accepts connections on a thread of its own and hands each to `serve` (one at a time),
// until the server is destroyed. Everything it received is kept.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nelvik::testing {

struct TestServer {
  // `serve` gets the connected socket and the server; it returns when it is done with the
  // connection (which is then closed), or when `stopping` is set.
  using Serve = std::function<void(int fd, TestServer& server)>;

  // `receiveBuffer`: the accepted connections' receive buffer (0: the system's), small for a
  // server whose buffers should fill after a few kilobytes.
  explicit TestServer(Serve serve, int receiveBuffer = 0) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~TestServer() {
    stopping = true;
    thread_.join();
    ::close(listener_);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};

  // Reads what has come within `ms` milliseconds of quiet into received(); false when the peer
  // closed the connection.
  bool take(int fd, int ms) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return true;
      std::uint8_t buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      std::lock_guard<std::mutex> hold(mutex_);
      received_.insert(received_.end(), buffer, buffer + n);
    }
  }
  // Reads until at least `count` bytes have come in all, or `ms` pass.
  void takeAtLeast(int fd, std::size_t count, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (received().size() < count && std::chrono::steady_clock::now() < end)
      if (!take(fd, 10)) return;
  }
  static void put(int fd, const std::vector<std::uint8_t>& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  std::vector<std::uint8_t> received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }

 private:
  void run() {
    while (!stopping) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections;
      serve_(fd, *this);
      ::close(fd);
    }
  }

  Serve serve_;
  int listener_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::uint8_t> received_;
};

}  // namespace nelvik::testing
