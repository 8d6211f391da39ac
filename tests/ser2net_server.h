// ser2net, the serial server that tests and benchmarks put between nelvik's network link and a
// simulated board: started on 127.0.0.1 on ports the caller picks (freeLoopbackPort), with a
// configuration written for the run, and killed by its pid. POSIX only (the Wine tests use it
// from the Linux side).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace nelvik::testing {

// A port on 127.0.0.1 that nobody listens on now: bound and released, for a server started next.
inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Whether something on 127.0.0.1 accepts a connection on `port` now.
inline bool loopbackAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

inline constexpr const char* kSer2netPath = "/usr/sbin/ser2net";  // Debian package ser2net

// One connection of ser2net: a port on 127.0.0.1 bridged to a board's serial device.
struct Ser2netBridge {
  std::string accepter;  // "tcp" (raw bytes) or "telnet(rfc2217),tcp" (COM port negotiation)
  int port = 0;
  std::filesystem::path device;  // the board's pseudo-terminal or a link to it
  std::string line = "9600n81";  // ser2net's own settings for the device
  // A new client takes the port from one still connected; without it, ser2net turns the new
  // one away ("Port already in use").
  bool kickOldUser = true;
};

// ser2net with one connection per bridge, run in the foreground (-n) without UUCP locks (-u).
// Its configuration, pid file and output are NAME.yaml, NAME.pid and NAME.log in `folder`. A new
// client takes a port from an old one still connected (kickolduser, unless the bridge says
// otherwise), and the modem lines are ignored (local). Killed and reaped when destroyed.
class Ser2net {
 public:
  Ser2net(const std::filesystem::path& folder, const std::vector<Ser2netBridge>& bridges,
          const std::string& name = "ser2net")
      : log_(folder / (name + ".log")) {
    const std::filesystem::path config = folder / (name + ".yaml");
    {
      std::ofstream yaml(config);
      yaml << "%YAML 1.1\n---\n";
      int n = 0;
      for (const Ser2netBridge& b : bridges)
        yaml << "connection: &board" << n++ << "\n"
             << "  accepter: " << b.accepter << ",127.0.0.1," << b.port << "\n"
             << "  connector: serialdev," << b.device.string() << "," << b.line << ",local\n"
             << "  options:\n    kickolduser: " << (b.kickOldUser ? "true" : "false") << "\n";
    }
    child_ = std::make_unique<Child>(
        std::vector<std::string>{kSer2netPath, "-n", "-u", "-c", config.string(), "-P",
                                 (folder / (name + ".pid")).string()},
        folder, log_);
    // Up to 10 s for every port to take connections.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const Ser2netBridge& b : bridges) {
      while (!loopbackAccepts(b.port) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!loopbackAccepts(b.port)) return;
    }
    listening_ = true;
  }

  // Whether every bridge's port took connections within 10 s of the start.
  bool listening() const { return listening_; }
  // What ser2net printed.
  std::string log() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path log_;
  std::unique_ptr<Child> child_;
  bool listening_ = false;
};

}  // namespace nelvik::testing
