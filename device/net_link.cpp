#include "device/net_link.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "device/rfc2217.h"
#include "platform/line.h"
#include "platform/net.h"
#include "platform/port_lock.h"

namespace nelvik::device {

namespace {

using Clock = std::chrono::steady_clock;
using platform::NetCause;
using platform::Result;
using platform::ResultKind;

Result stopped() {
  return Result{ResultKind::Stopped, "", NetCause::None};
}

Result failure(ResultKind kind, NetCause cause, std::string detail = "") {
  return Result{kind, std::move(detail), cause};
}

// Whether `bytes`, after `iac` (a 0xFF ended the bytes before), hold a telnet negotiation: IAC
// followed by WILL, WONT, DO, DONT or SB. A board never sends those; a telnet server does at once.
bool negotiates(std::span<const std::uint8_t> bytes, bool& iac) {
  for (const std::uint8_t b : bytes) {
    if (iac && (b == kTelnetWill || b == kTelnetWont || b == kTelnetDo || b == kTelnetDont ||
                b == kTelnetSb))
      return true;
    iac = !iac && b == kTelnetIac;
  }
  return false;
}

// One network link's state, shared by the copies of its Link and by its claims. Used by
// one thread at a time (the upload of one board).
struct NetSession {
  Target target;
  NetLinkLimits limits;
  std::stop_token stop;
  platform::NetConnection connection;
  TelnetSession telnet;
  bool rawIac = false;  // raw mode: the last byte read was 0xFF
  platform::LineClock line;
  // The server closed the connection while the line carried a send's bytes: the next send or the
  // finish fails with this.
  Result closed;
  // Whether the system counts the bytes not yet acknowledged (asked once, on a fresh
  // connection). Where it cannot (Windows before 10 1703, Wine), a clean close by the server
  // after the last bytes is all there is to go by, and is taken as their arrival; a reset is a
  // failure everywhere.
  bool countable = true;
  // Inside a claim: the first failure, which every later send of the claim repeats (no new
  // connection within one upload).
  bool claimed = false;
  Result broken;
  // Line state notices of the server (RFC 2217) before the last send.
  std::uint64_t noticesBeforeLast = 0;
  // The widest receive window the server has advertised on this connection.
  long windowMax = 0;

  // The server's window now, and the widest so far.
  long window() {
    const long now = platform::netPeerWindow(connection);
    windowMax = std::max(windowMax, now);
    return now;
  }

  bool telnetOn() const { return target.kind == TargetKind::Rfc2217; }

  Result failed(Result r) {
    connection.reset();
    if (claimed && broken.ok() && r.kind != ResultKind::Stopped) broken = r;
    return r;
  }

  // Reads what the server has sent, waiting up to `wait` for the first byte, and answers it.
  Result service(std::chrono::milliseconds wait) {
    std::uint8_t buffer[4096];
    Result lost;
    for (long n; (n = platform::netRead(connection, buffer, sizeof buffer, wait, lost, stop)) != 0;
         wait = std::chrono::milliseconds(0)) {
      if (n < 0) return failed(lost);
      const std::span<const std::uint8_t> got(buffer, static_cast<std::size_t>(n));
      if (!telnetOn()) {
        if (negotiates(got, rawIac))
          return failed(failure(ResultKind::SendFailed, NetCause::TelnetOnRaw));
        continue;  // raw mode: whatever the board's side sends is of no interest
      }
      std::vector<std::uint8_t> answer;
      telnetRead(telnet, got, answer);
      if (!answer.empty()) {
        const Result written = platform::netWrite(connection, answer, limits.stall, stop);
        if (!written.ok()) return failed(written);
      }
    }
    if (stop.stop_requested()) return stopped();
    return Result{};
  }

  Result write(std::span<const std::uint8_t> bytes) {
    const Result written = platform::netWrite(connection, bytes, limits.stall, stop);
    return written.ok() ? written : failed(written);
  }

  // Looks the name up (once for the link), connects; with telnet, sets the line and waits for
  // every answer.
  Result open() {
    const Clock::time_point start = Clock::now();
    if (target.addresses.empty()) {
      if (Result found = resolveTarget(target, limits, stop); !found.ok()) return found;
    }
    const auto left = std::max(
        std::chrono::milliseconds(1),
        limits.connect - std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - start));
    if (Result r = platform::connectTcp(target.addresses, left, stop, connection); !r.ok())
      return r;
    telnet = TelnetSession{};
    rawIac = false;
    windowMax = 0;
    countable = platform::netUnacknowledged(connection) >= 0;
    window();
    if (!telnetOn()) return Result{};
    if (Result r = write(telnetOpening()); !r.ok()) return unreachable(r);
    const Clock::time_point deadline = Clock::now() + limits.answer;
    bool settingsSent = false;
    for (;;) {
      const Negotiation state = negotiation(telnet);
      if (!state.refused.empty())
        return failed(
            failure(ResultKind::NetworkUnavailable, NetCause::SettingRefused, state.refused));
      if (state.done) return Result{};
      if (telnet.comPort == TelnetSession::Offer::Accepted && !settingsSent) {
        if (Result r = write(comPortSettings()); !r.ok()) return unreachable(r);
        settingsSent = true;
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (wait.count() <= 0)
        return failed(failure(ResultKind::NetworkUnavailable, NetCause::SettingUnanswered,
                              unanswered(telnet)));
      if (Result r = service(wait); !r.ok()) return unreachable(r);
    }
  }

  // A connection lost while the line was being set: nothing was sent, the target is unreachable.
  static Result unreachable(Result r) {
    if (r.kind != ResultKind::Stopped) r.kind = ResultKind::NetworkUnavailable;
    return r;
  }

  // The answers and notices that came, or the end of the connection; before a send or a finish.
  Result before() {
    if (stop.stop_requested()) return stopped();
    if (!broken.ok()) return broken;
    if (!closed.ok()) return failed(std::exchange(closed, Result{}));
    return Result{};
  }

  Result send(std::span<const std::uint8_t> bytes) {
    if (Result r = before(); !r.ok()) return r;
    if (!connection) {
      if (Result r = open(); !r.ok()) return failed(r);
    }
    if (Result r = service(std::chrono::milliseconds(0)); !r.ok()) return r;
    if (!platform::waitForLine(line.free, stop)) return stopped();
    const Clock::time_point held = Clock::now() + limits.stall;
    while (telnet.suspended) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(held - Clock::now());
      if (left.count() <= 0)
        return failed(failure(ResultKind::SendFailed, NetCause::HeldBack,
                              std::to_string(limits.stall.count()) + " ms"));
      if (Result r = service(std::min(left, std::chrono::milliseconds(50))); !r.ok()) return r;
    }
    noticesBeforeLast = telnet.lineStateNotices;
    const Clock::time_point carried = line.hand(bytes.size(), Clock::now());
    const Result written = telnetOn() ? write(telnetEscape(bytes)) : write(bytes);
    if (!written.ok()) return written;
    window();
    // The server's serial port carries the bytes meanwhile; answer it while waiting.
    const Clock::time_point until = carried - platform::kSendLead;
    for (;;) {
      const auto left = std::chrono::floor<std::chrono::milliseconds>(until - Clock::now()) -
                        std::chrono::milliseconds(1);
      if (left.count() <= 0) break;
      if (Result r = service(left); !r.ok()) {
        if (r.kind == ResultKind::Stopped) return r;
        closed = r;
        break;
      }
    }
    if (!platform::sleepUntil(until, stop)) return stopped();
    return Result{};
  }

  // After the last send: the line's time for the last bytes, every byte out of our socket and
  // acknowledged, and the server's program seen to have taken them: with RFC 2217 it answers a
  // question sent behind the data (baudRateQuestion), and where it reports its line state, its
  // transmitter is empty; with raw TCP only its receive window can tell, once the bytes waiting
  // in it come near its buffer's size (within kUnreadSlack of the widest window it advertised).
  // A server whose program has stopped is acknowledged by its system for as long as its buffers
  // last, a hundred kilobytes and more on Linux.
  static constexpr long kUnreadSlack = 16 * 256;
  Result finish() {
    if (!countable && closed.cause == NetCause::Closed) {
      closed = Result{};
      return Result{};
    }
    if (Result r = before(); !r.ok()) return r;
    if (!connection) return Result{};
    const std::uint64_t answersBefore = telnet.baudRateAnswers;
    if (telnetOn()) {
      if (Result r = write(baudRateQuestion()); !r.ok()) return r;
    }
    Clock::time_point deadline = Clock::now() + limits.stall + (line.ahead(Clock::now()));
    long last = -2;
    long lastOpen = -2;
    const bool reportsLine = telnetOn() && telnet.lineStateMask &&
                             (*telnet.lineStateMask & kLineStateTransmitEmpty) != 0 &&
                             telnet.lineStateNotices > 0;
    for (;;) {
      if (Result r = service(std::chrono::milliseconds(5)); !r.ok()) {
        // A server that closes once it has acknowledged every byte and the line has had the time
        // to carry them (a serial server whose device went away after the last block) took them.
        const bool taken = (last <= 0 && last != -2 && Clock::now() >= line.free) || !countable;
        return r.cause == NetCause::Closed && taken ? Result{} : r;
      }
      const long unacknowledged = platform::netUnacknowledged(connection);
      const long open = window();
      const long unread = open < 0 ? 0 : std::max(0L, windowMax - open - kUnreadSlack);
      const bool lineDone = Clock::now() >= line.free;
      const bool answered = !telnetOn() || telnet.baudRateAnswers > answersBefore;
      const bool transmitterEmpty =
          !reportsLine || (telnet.lineStateNotices > noticesBeforeLast &&
                           (telnet.lineState & kLineStateTransmitEmpty) != 0);
      if (unacknowledged <= 0 && unread == 0 && lineDone && answered && transmitterEmpty)
        return Result{};
      if (unacknowledged != last || open != lastOpen) {
        last = unacknowledged;
        lastOpen = open;
        deadline = std::max(deadline, Clock::now() + limits.stall);
      }
      if (Clock::now() >= deadline) {
        const long waiting = std::max(unacknowledged, 0L) + (open < 0 ? 0 : windowMax - open);
        return failed(failure(ResultKind::SendFailed, NetCause::NotDrained,
                              waiting > 0 ? std::to_string(waiting) + " B" : ""));
      }
    }
  }
};

// Held by a claim: the locks of the target's addresses, and the connection closed when the
// claim ends.
struct NetClaim {
  std::shared_ptr<NetSession> session;
  std::vector<platform::PortLock> locks;
  ~NetClaim() {
    session->connection.reset();
    session->claimed = false;
    session->broken = Result{};
    session->closed = Result{};
  }
};

std::string resolvedPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) real = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  return error ? path : real.string();
}

}  // namespace

platform::Result resolveTarget(Target& target, const NetLinkLimits& limits, std::stop_token stop) {
  if (!target.network() || !target.addresses.empty()) return Result{};
  platform::NetLookup found =
      platform::lookUpHost(target.host, target.tcpPort, limits.connect, stop, limits.resolver);
  if (!found.result.ok()) return found.result;
  target.addresses = std::move(found.addresses);
  return Result{};
}

std::vector<std::string> boardKeys(const Target& target) {
  switch (target.kind) {
    case TargetKind::Port: {
      const auto path = devicePathForPort(target.port);
      return {path ? "dev " + resolvedPath(*path) : "port " + std::to_string(target.port)};
    }
    case TargetKind::Device:
      return {"dev " + resolvedPath(target.path)};
    case TargetKind::Tcp:
    case TargetKind::Rfc2217:
      break;
  }
  if (target.addresses.empty()) return {"net " + targetText(target)};
  std::vector<std::string> keys;
  for (const platform::NetAddress& a : target.addresses)
    keys.push_back("net " + platform::netAddressText(a));
  return keys;
}

bool sameBoard(const Target& a, const Target& b) {
  const std::vector<std::string> mine = boardKeys(a);
  const std::vector<std::string> theirs = boardKeys(b);
  return std::any_of(mine.begin(), mine.end(), [&theirs](const std::string& key) {
    return std::find(theirs.begin(), theirs.end(), key) != theirs.end();
  });
}

Link linkForNetwork(const Target& target, NetLinkLimits limits, std::stop_token stop) {
  auto session = std::make_shared<NetSession>();
  session->target = target;
  session->limits = std::move(limits);
  session->stop = stop;
  const auto send = [session](std::span<const std::uint8_t> bytes) { return session->send(bytes); };
  const auto finish = [session] { return session->finish(); };
  const auto claim = [session] {
    PortClaim claim;
    // The lock is taken by address, so that two names of one server are one board.
    if (Result found = resolveTarget(session->target, session->limits, session->stop);
        !found.ok()) {
      claim.result = found;
      return claim;
    }
    auto held = std::make_shared<NetClaim>();
    held->session = session;
    for (const std::string& key : boardKeys(session->target)) {
      platform::PortLock lock;
      claim.result = platform::lockNetworkTarget(key.substr(4), lock);
      if (!claim.result.ok()) {
        claim.result.detail = targetText(session->target) + ": " + claim.result.detail;
        return PortClaim{claim.result, {}, {}};
      }
      held->locks.push_back(std::move(lock));
    }
    session->claimed = true;
    session->broken = Result{};
    session->closed = Result{};
    claim.hold = held;
    // Connected (and the line set) now, so a server that cannot be reached or refuses the
    // settings fails the claim, before anything is shown as being sent.
    if (!session->connection) {
      const Result opened = session->open();
      if (!opened.ok()) return PortClaim{opened, {}, {}};
    }
    return claim;
  };
  return Link{send, claim, finish};
}

Link linkForTarget(const Target& target, std::stop_token stop) {
  switch (target.kind) {
    case TargetKind::Port:
      return linkForPort(target.port, stop);
    case TargetKind::Device:
      return linkForDevice(target.path, stop);
    case TargetKind::Tcp:
    case TargetKind::Rfc2217:
      break;
  }
  return linkForNetwork(target, {}, stop);
}

}  // namespace nelvik::device
