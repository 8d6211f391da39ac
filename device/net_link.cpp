#include "device/net_link.h"

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "device/rfc2217.h"
#include "platform/line.h"
#include "platform/net.h"
#include "platform/port_lock.h"

namespace nelvik::device {

namespace {

using Clock = std::chrono::steady_clock;
using platform::Result;
using platform::ResultKind;

// One network link's state, shared by the copies of its Link and by its claims. Used by
// one thread at a time (the upload of one board).
struct NetSession {
  Target target;
  std::string name;  // targetText(target)
  NetLinkLimits limits;
  platform::NetConnection connection;
  TelnetSession telnet;
  platform::LineClock line;
  // Why the server closed the connection while the line carried a send's bytes: the bytes were
  // taken, so that send stands, and the next one fails at once with this.
  std::string closed;

  bool telnetOn() const { return target.kind == TargetKind::Rfc2217; }

  Result failed(ResultKind kind, const std::string& why) {
    connection.reset();
    return Result{kind, name + ": " + why};
  }

  // Reads what the server has sent, waiting up to `wait` for the first byte, and answers it.
  Result service(std::chrono::milliseconds wait) {
    std::uint8_t buffer[4096];
    std::string why;
    for (long n; (n = platform::netRead(connection, buffer, sizeof buffer, wait, why)) != 0;
         wait = std::chrono::milliseconds(0)) {
      if (n < 0) return failed(ResultKind::SendFailed, why);
      if (!telnetOn()) continue;  // raw mode: whatever the board's side sends is of no interest
      std::vector<std::uint8_t> answer;
      telnetRead(telnet, std::span(buffer, static_cast<std::size_t>(n)), answer);
      if (!answer.empty()) {
        const Result written = platform::netWrite(connection, answer, limits.stall);
        if (!written.ok()) return failed(ResultKind::SendFailed, written.detail);
      }
    }
    return Result{};
  }

  Result write(std::span<const std::uint8_t> bytes) {
    const Result written = platform::netWrite(connection, bytes, limits.stall);
    return written.ok() ? written : failed(ResultKind::SendFailed, written.detail);
  }

  // Connects; with telnet, sets the line and waits for every answer.
  Result open() {
    const Result connected =
        platform::connectTcp(target.host, target.tcpPort, limits.connect, connection);
    if (!connected.ok()) return Result{connected.kind, name + ": " + connected.detail};
    telnet = TelnetSession{};
    if (!telnetOn()) return Result{};
    if (Result r = write(telnetOpening()); !r.ok()) return refusedBy(r);
    const Clock::time_point deadline = Clock::now() + limits.answer;
    bool settingsSent = false;
    for (;;) {
      const Negotiation state = negotiation(telnet);
      if (!state.refused.empty())
        return failed(ResultKind::PortUnavailable,
                      "the server refuses " + state.refused +
                          "; set its port to 57600 baud 8N2 and use tcp://");
      if (state.done) return Result{};
      if (telnet.comPort == TelnetSession::Offer::Accepted && !settingsSent) {
        if (Result r = write(comPortSettings()); !r.ok()) return refusedBy(r);
        settingsSent = true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0)
        return failed(ResultKind::PortUnavailable,
                      "the server did not answer " + unanswered(telnet) + " within " +
                          std::to_string(limits.answer.count()) + " ms");
      if (Result r = service(left); !r.ok()) return refusedBy(r);
    }
  }

  // A connection lost while the line was being set: nothing was sent, the target is refused.
  static Result refusedBy(Result r) {
    r.kind = ResultKind::PortUnavailable;
    return r;
  }

  Result send(std::span<const std::uint8_t> bytes) {
    if (!closed.empty()) {
      const std::string why = std::exchange(closed, std::string());
      return Result{ResultKind::SendFailed, name + ": " + why};
    }
    if (!connection) {
      if (Result r = open(); !r.ok()) return r;
    }
    // Answers and notices that came since the last send, or the end of the connection.
    if (Result r = service(std::chrono::milliseconds(0)); !r.ok()) return r;
    platform::waitForLine(line.free);
    const Clock::time_point held = Clock::now() + limits.stall;
    while (telnet.suspended) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(held - Clock::now());
      if (left.count() <= 0)
        return failed(ResultKind::SendFailed,
                      "the server held our sending back (flow control) for " +
                          std::to_string(limits.stall.count()) + " ms");
      if (Result r = service(std::min(left, std::chrono::milliseconds(50))); !r.ok()) return r;
    }
    const Clock::time_point carried = line.hand(bytes.size(), Clock::now());
    const Result written = telnetOn() ? write(telnetEscape(bytes)) : write(bytes);
    if (!written.ok()) return written;
    // The server's serial port carries the bytes meanwhile; answer it while waiting.
    const Clock::time_point until = carried - platform::kSendLead;
    for (;;) {
      const auto left = std::chrono::floor<std::chrono::milliseconds>(until - Clock::now()) -
                        std::chrono::milliseconds(1);
      if (left.count() <= 0) break;
      if (Result r = service(left); !r.ok()) {
        closed = r.detail.substr(name.size() + 2);
        break;
      }
    }
    std::this_thread::sleep_until(until);
    return Result{};
  }
};

// Held by a claim: the lock of the target, and the connection closed when the claim ends.
struct NetClaim {
  std::shared_ptr<NetSession> session;
  ~NetClaim() { session->connection.reset(); }
};

}  // namespace

Link linkForNetwork(const Target& target, NetLinkLimits limits) {
  auto session = std::make_shared<NetSession>();
  session->target = target;
  session->name = targetText(target);
  session->limits = limits;
  const auto send = [session](std::span<const std::uint8_t> bytes) { return session->send(bytes); };
  const auto claim = [session] {
    PortClaim claim;
    claim.result = platform::lockNetworkTarget(session->name, claim.lock);
    if (!claim.result.ok()) return claim;
    claim.hold = std::shared_ptr<NetClaim>(new NetClaim{session});
    // Connected (and the line set) now, so a server that cannot be reached or refuses the
    // settings fails the claim, before anything is shown as being sent.
    session->closed.clear();
    if (!session->connection) {
      const Result opened = session->open();
      if (!opened.ok()) return PortClaim{opened, {}, {}};
    }
    return claim;
  };
  return Link{send, claim};
}

Link linkForTarget(const Target& target, std::stop_token) {
  switch (target.kind) {
    case TargetKind::Port:
      return linkForPort(target.port);
    case TargetKind::Device:
      return linkForDevice(target.path);
    case TargetKind::Tcp:
    case TargetKind::Rfc2217:
      break;
  }
  return linkForNetwork(target);
}

platform::Result checkTarget(const Target& target) {
  if (!target.network()) return Result{};
  const Result found = platform::resolveHost(target.host, target.tcpPort);
  if (found.ok()) return found;
  return Result{found.kind, targetText(target) + ": " + found.detail};
}

}  // namespace nelvik::device
