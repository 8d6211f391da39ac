#include "device/net_link.h"

#include <algorithm>
#include <deque>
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
  bool rawIac = false;   // raw mode: the last byte read was 0xFF
  std::string rawHeard;  // raw mode: the last bytes the server sent (keepHeard)
  platform::LineClock line;
  // The server closed the connection while the line carried a send's bytes: the next send or the
  // finish fails with this (the finish takes it for the end of the line when every byte had been
  // acknowledged by then and the line's clock was within kLineEndSlack of its end).
  Result closed;
  Clock::time_point closedAt{};
  bool closedAcknowledged = false;  // every byte written had been acknowledged when it came
  // Whether the system counts the bytes not yet acknowledged (asked once, on a fresh
  // connection). Where it cannot (Windows before 10 1703, Wine), a clean close by the server
  // after the last bytes is all there is to go by, and is taken as their end ("sent, not
  // confirmed"); a reset is a failure everywhere.
  bool countable = true;
  // Inside a claim: the first failure, which every later send of the claim repeats (no new
  // connection within one upload).
  bool claimed = false;
  Result broken;
  // Line state notices of the server (RFC 2217) before the last send.
  std::uint64_t noticesBeforeLast = 0;

  // What went over this connection: every byte written, and where each send's bytes end.
  std::uint64_t wire = 0;
  std::vector<std::uint64_t> sendEnds;
  // The sends seen to arrive (Link::arrived), kept when the connection goes.
  std::size_t arrivedSends = 0;
  // Raw TCP: the bytes acknowledged when last looked at, and when that last changed.
  std::uint64_t ackedSeen = 0;
  Clock::time_point ackMoved{};
  // RFC 2217: the questions sent behind the data (baudRateQuestion) that are not answered yet,
  // oldest first, each with the sends before it and the moment its answer is overdue.
  struct Question {
    std::size_t sends;
    Clock::time_point due;
  };
  std::deque<Question> questions;
  std::uint64_t answersCounted = 0;  // baudRateAnswers already matched to a question
  Clock::time_point lastAsked{};
  // A question at most this often while the bytes go: the count of blocks seen to arrive lags
  // by about this, and a server that stops answering is told within the stall limit of it.
  static constexpr std::chrono::milliseconds kAskEvery{250};
  // How close to the end of the line's clock a close by the server may come and still be the end
  // of the line (its device went away after the last byte) rather than a lost stream.
  static constexpr std::chrono::milliseconds kLineEndSlack{20};

  bool telnetOn() const { return target.kind == TargetKind::Rfc2217; }

  // The bytes written that the server's system has acknowledged.
  std::uint64_t acknowledged() {
    const long unacknowledged = platform::netUnacknowledged(connection);
    if (unacknowledged <= 0) return wire;
    return wire - std::min<std::uint64_t>(wire, static_cast<std::uint64_t>(unacknowledged));
  }

  // The sends seen to arrive now: with RFC 2217 those before the last answered question; raw,
  // those the server's system acknowledged (all a raw server shows).
  std::size_t countArrived() {
    if (!connection) return arrivedSends;
    if (!telnetOn()) {
      const std::uint64_t acked = acknowledged();
      arrivedSends = static_cast<std::size_t>(
          std::upper_bound(sendEnds.begin(), sendEnds.end(), acked) - sendEnds.begin());
    }
    return arrivedSends;
  }

  const std::string& heard() const { return telnetOn() ? telnet.heard : rawHeard; }

  // Takes in what the server sent and answers it; `got` is not empty.
  Result take(std::span<const std::uint8_t> got) {
    if (!telnetOn()) {
      keepHeard(rawHeard, got);
      if (negotiates(got, rawIac)) return failure(ResultKind::SendFailed, NetCause::TelnetOnRaw);
      return Result{};  // raw mode: the board's side is of no interest beyond a server's words
    }
    std::vector<std::uint8_t> answer;
    telnetRead(telnet, got, answer);
    for (; answersCounted < telnet.baudRateAnswers; ++answersCounted) {
      if (questions.empty()) continue;
      arrivedSends = std::max(arrivedSends, questions.front().sends);
      questions.pop_front();
    }
    if (!answer.empty()) return write(answer);
    return Result{};
  }

  // A connection that ended: what the server still said before it is read, and a server that
  // says why it ends the connection is quoted. One that ends it before more than one send (an
  // upload's erase packet, a board command's packet) turned us away, whatever the scheme: the
  // board cannot be reached.
  Result ended(Result r) {
    if (r.cause != NetCause::Closed && r.cause != NetCause::Reset) return r;
    if (connection) {
      std::uint8_t buffer[512];
      Result ignored;
      for (long n; (n = platform::netRead(connection, buffer, sizeof buffer,
                                          std::chrono::milliseconds(0), ignored)) > 0;)
        (void)take(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    const std::string text = heardText(heard());
    if (!text.empty()) {
      r.cause = NetCause::Closed;
      r.detail = text;
    }
    // Turned away: whether its system then closes or resets depends only on whether our first
    // bytes came before its close, so the words do not.
    if (sendEnds.size() <= 1) {
      r.kind = ResultKind::NetworkUnavailable;
      r.cause = NetCause::Closed;
    }
    return r;
  }

  Result failed(Result r) {
    r = ended(std::move(r));
    countArrived();
    connection.reset();
    if (claimed && broken.ok() && r.kind != ResultKind::Stopped) broken = r;
    return r;
  }

  // Reads what the server has sent, waiting up to `wait` for the first byte, and answers it. A
  // close or reset comes back as it is (not yet failed()).
  Result service(std::chrono::milliseconds wait) {
    std::uint8_t buffer[4096];
    Result lost;
    for (long n; (n = platform::netRead(connection, buffer, sizeof buffer, wait, lost, stop)) != 0;
         wait = std::chrono::milliseconds(0)) {
      if (n < 0) return lost;
      if (Result r = take(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
          !r.ok())
        return r;
    }
    if (stop.stop_requested()) return stopped();
    return Result{};
  }

  Result write(std::span<const std::uint8_t> bytes) {
    const Result written = platform::netWrite(connection, bytes, limits.stall, stop);
    if (written.ok()) wire += bytes.size();
    return written;
  }

  // RFC 2217: a question behind what was sent, when none is waiting and the last was asked long
  // enough ago (or now, with `now`).
  Result ask(bool now = false) {
    if (!telnetOn() || (!now && !questions.empty())) return Result{};
    const Clock::time_point at = Clock::now();
    if (!now && at - lastAsked < kAskEvery) return Result{};
    if (Result r = write(baudRateQuestion()); !r.ok()) return r;
    lastAsked = at;
    // The server answers once it has read the bytes before the question; those may still be
    // ahead on the line when its serial port holds it back.
    questions.push_back(Question{sendEnds.size(), std::max(at, line.free) + limits.stall});
    return Result{};
  }

  // A stall told as it comes, not at the end: an RFC 2217 server that leaves a question
  // unanswered for the stall limit, a server whose system acknowledges nothing for it.
  Result stalled() {
    const Clock::time_point now = Clock::now();
    if (telnetOn() && !questions.empty() && now >= questions.front().due)
      return failure(ResultKind::SendFailed, NetCause::Unanswered,
                     std::to_string(limits.stall.count()) + " ms");
    const std::uint64_t acked = acknowledged();
    if (acked != ackedSeen || acked == wire) {
      ackedSeen = acked;
      ackMoved = now;
    } else if (now >= std::max(ackMoved, line.free) + limits.stall) {
      return failure(
          ResultKind::SendFailed, NetCause::Stalled,
          std::to_string(wire - acked) + " B, " + std::to_string(limits.stall.count()) + " ms");
    }
    return Result{};
  }

  // Looks up the name (once for the link), connects; with telnet, sets the line and waits for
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
    rawHeard.clear();
    wire = 0;
    sendEnds.clear();
    arrivedSends = 0;
    ackedSeen = 0;
    ackMoved = Clock::now();
    questions.clear();
    answersCounted = 0;
    closed = Result{};
    countable = platform::netUnacknowledged(connection) >= 0;
    if (!telnetOn()) return Result{};
    if (Result r = write(telnetOpening()); !r.ok()) return unreachable(failed(r));
    const Clock::time_point deadline = Clock::now() + limits.answer;
    bool settingsSent = false;
    for (;;) {
      const Negotiation state = negotiation(telnet);
      if (!state.refused.empty())
        return failed(
            failure(ResultKind::NetworkUnavailable, NetCause::SettingRefused, state.refused));
      if (state.done) {
        answersCounted = telnet.baudRateAnswers;
        return Result{};
      }
      if (telnet.comPort == TelnetSession::Offer::Accepted && !settingsSent) {
        if (Result r = write(comPortSettings()); !r.ok()) return unreachable(failed(r));
        settingsSent = true;
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (wait.count() <= 0)
        return failed(failure(ResultKind::NetworkUnavailable, NetCause::SettingUnanswered,
                              unanswered(telnet)));
      if (Result r = service(wait); !r.ok()) return unreachable(failed(r));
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

  // Between sends: what the server sent (its close or reset at once), a stall, and with RFC
  // 2217 the next question (unless a send follows at once, which asks behind its data).
  Result check(bool asking = true) {
    if (Result r = before(); !r.ok()) return r;
    if (!connection) return Result{};
    if (Result r = service(std::chrono::milliseconds(0)); !r.ok())
      return r.kind == ResultKind::Stopped ? r : failed(r);
    if (Result r = stalled(); !r.ok()) return failed(r);
    if (asking) {
      if (Result r = ask(); !r.ok()) return failed(r);
    }
    countArrived();
    return Result{};
  }

  Result send(std::span<const std::uint8_t> bytes) {
    if (Result r = before(); !r.ok()) return r;
    if (!connection) {
      if (Result r = open(); !r.ok()) return failed(r);
    }
    if (Result r = check(false); !r.ok()) return r;
    if (!platform::waitForLine(line.free, stop)) return stopped();
    const Clock::time_point held = Clock::now() + limits.stall;
    while (telnet.suspended) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(held - Clock::now());
      if (left.count() <= 0)
        return failed(failure(ResultKind::SendFailed, NetCause::HeldBack,
                              std::to_string(limits.stall.count()) + " ms"));
      if (Result r = service(std::min(left, std::chrono::milliseconds(50))); !r.ok())
        return r.kind == ResultKind::Stopped ? r : failed(r);
    }
    noticesBeforeLast = telnet.lineStateNotices;
    const Clock::time_point carried = line.hand(bytes.size(), Clock::now());
    const Result written = telnetOn() ? write(telnetEscape(bytes)) : write(bytes);
    if (!written.ok()) return written.kind == ResultKind::Stopped ? written : failed(written);
    sendEnds.push_back(wire);
    if (Result r = ask(); !r.ok()) return failed(r);
    // The server's serial port carries the bytes meanwhile; answer it while waiting.
    const Clock::time_point until = carried - platform::kSendLead;
    for (;;) {
      const auto left = std::chrono::floor<std::chrono::milliseconds>(until - Clock::now()) -
                        std::chrono::milliseconds(1);
      if (left.count() <= 0) break;
      if (Result r = service(left); !r.ok()) {
        if (r.kind == ResultKind::Stopped) return r;
        closed = r;
        closedAt = Clock::now();
        closedAcknowledged = acknowledged() == wire;
        break;
      }
    }
    if (!platform::sleepUntil(until, stop)) return stopped();
    countArrived();
    return Result{};
  }

  // Every byte is out, acknowledged, and carried by the line's clock, but the server's program
  // cannot be seen to have taken them (raw TCP), or the server ended the connection at the end
  // of the line instead of answering.
  Result unconfirmed() {
    countArrived();
    connection.reset();
    return Result{ResultKind::Ok, "", NetCause::Unconfirmed};
  }

  // A close that is the end of the line (its device went away after the last byte): every byte
  // acknowledged when it came, and the line's clock then within kLineEndSlack of its end.
  bool endOfLine(const Result& r, Clock::time_point at, bool acknowledgedThen) const {
    if (r.cause != NetCause::Closed) return false;
    if (!countable) return true;
    return acknowledgedThen && at + kLineEndSlack >= line.free;
  }

  // After the last send: the line's time for the last bytes, every byte out of our socket and
  // acknowledged, and with RFC 2217 the server's program seen to have taken them: it answers a
  // question sent behind the data, and where it reports its line state, its transmitter is
  // empty. A raw server shows nothing of its program (its system takes a hundred kilobytes and
  // more into its buffers whether the program reads or not, and its window does not move): once
  // every byte is acknowledged and carried by the line's clock, the outcome is "sent, not
  // confirmed".
  Result finish() {
    if (!closed.ok() && endOfLine(closed, closedAt, closedAcknowledged)) {
      closed = Result{};
      return unconfirmed();
    }
    if (Result r = before(); !r.ok()) return r;
    if (!connection) return Result{};
    if (Result r = ask(true); !r.ok()) return failed(r);
    Clock::time_point deadline = Clock::now() + limits.stall + line.ahead(Clock::now());
    long last = -2;
    const bool reportsLine = telnetOn() && telnet.lineStateMask &&
                             (*telnet.lineStateMask & kLineStateTransmitEmpty) != 0 &&
                             telnet.lineStateNotices > 0;
    for (;;) {
      if (Result r = service(std::chrono::milliseconds(5)); !r.ok()) {
        if (r.kind == ResultKind::Stopped) return r;
        if (endOfLine(r, Clock::now(), acknowledged() == wire)) return unconfirmed();
        return failed(r);
      }
      const long unacknowledged = platform::netUnacknowledged(connection);
      const bool lineDone = Clock::now() >= line.free;
      const bool answered = questions.empty();
      const bool transmitterEmpty =
          !reportsLine || (telnet.lineStateNotices > noticesBeforeLast &&
                           (telnet.lineState & kLineStateTransmitEmpty) != 0);
      if (unacknowledged <= 0 && lineDone && answered && transmitterEmpty) {
        if (!telnetOn()) return unconfirmed();
        countArrived();
        return Result{};
      }
      if (unacknowledged != last) {
        last = unacknowledged;
        deadline = std::max(deadline, Clock::now() + limits.stall);
      }
      if (Clock::now() >= deadline)
        return failed(failure(ResultKind::SendFailed, NetCause::NotDrained,
                              unacknowledged > 0 ? std::to_string(unacknowledged) + " B" : ""));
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
  const auto check = [session] { return session->check(); };
  const auto arrived = [session] { return std::uint64_t{session->countArrived()}; };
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
  return Link{send, claim, finish, check, arrived};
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
