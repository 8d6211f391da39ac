// The portable part of the network service: the lookup on a helper thread and the staggered
// connect, over the backend's primitives.
#include "platform/net.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace nelvik::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A wait inside a loop that also looks at the stop token never sleeps longer than this.
constexpr std::chrono::milliseconds kStopSlice{50};

// What a lookup's helper thread and the one waiting for it share. The thread keeps it alive
// after the waiter has given up.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable_any done;
  bool finished = false;
  NetLookup answer;
};

// IPv6 and IPv4 in turn, beginning with the family of the first address.
std::vector<NetAddress> interleaved(const std::vector<NetAddress>& addresses) {
  if (addresses.empty()) return {};
  std::vector<NetAddress> first;
  std::vector<NetAddress> second;
  const bool firstV6 = addresses.front().v6;
  for (const NetAddress& a : addresses) (a.v6 == firstV6 ? first : second).push_back(a);
  std::vector<NetAddress> out;
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) out.push_back(first[i]);
    if (i < second.size()) out.push_back(second[i]);
  }
  return out;
}

}  // namespace

void addLookedUpAddress(NetLookup& found, const void* address, std::size_t length, bool v6) {
  const auto* bytes = static_cast<const std::uint8_t*>(address);
  NetAddress added{{bytes, bytes + length}, v6};
  if (std::find(found.addresses.begin(), found.addresses.end(), added) == found.addresses.end())
    found.addresses.push_back(std::move(added));
}

NetLookup lookUpHost(const std::string& host, int port, std::chrono::milliseconds limit,
                     std::stop_token stop, const NetResolver& resolver) {
  if (stop.stop_requested()) return NetLookup{Result{ResultKind::Stopped, ""}, {}};
  // An address written as numbers needs no name service.
  if (NetLookup numeric = systemLookUp(host, port, true);
      numeric.result.ok() && !numeric.addresses.empty())
    return numeric;
  auto pending = std::make_shared<PendingLookup>();
  std::thread([pending, host, port, resolver] {
    NetLookup answer = resolver ? resolver(host, port) : systemLookUp(host, port, false);
    if (answer.result.ok() && answer.addresses.empty())
      answer.result = Result{ResultKind::NetworkUnavailable, "no address", NetCause::LookupFailed};
    const std::lock_guard<std::mutex> hold(pending->mutex);
    pending->answer = std::move(answer);
    pending->finished = true;
    pending->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(pending->mutex);
  pending->done.wait_until(hold, stop, Clock::now() + limit, [&] { return pending->finished; });
  if (pending->finished) return pending->answer;
  if (stop.stop_requested()) return NetLookup{Result{ResultKind::Stopped, ""}, {}};
  return NetLookup{
      Result{ResultKind::NetworkUnavailable,
             "no answer within " + std::to_string(limit.count()) + " ms", NetCause::LookupTimedOut},
      {}};
}

Result connectTcp(const std::vector<NetAddress>& addresses, std::chrono::milliseconds limit,
                  std::stop_token stop, NetConnection& connection) {
  const std::vector<NetAddress> order = interleaved(addresses);
  const Clock::time_point deadline = Clock::now() + limit;
  std::vector<NetConnection> pending;
  std::size_t next = 0;
  Clock::time_point nextStart = Clock::now();
  Result last{ResultKind::NetworkUnavailable, "no address", NetCause::ConnectFailed};
  bool anyFailed = false;
  for (;;) {
    if (stop.stop_requested()) return Result{ResultKind::Stopped, ""};
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    if (next < order.size() && (now >= nextStart || pending.empty())) {
      Result failure;
      NetConnection started = startConnect(order[next++], failure);
      if (started) {
        pending.push_back(std::move(started));
        nextStart = now + kConnectStagger;
      } else {
        last = failure;
        anyFailed = true;
      }
      continue;
    }
    if (pending.empty()) break;  // every address tried and failed
    const Clock::time_point until =
        std::min({deadline, next < order.size() ? nextStart : deadline, now + kStopSlice});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    std::vector<NetConnection*> waiting;
    for (NetConnection& c : pending) waiting.push_back(&c);
    const int ready = waitForConnect(waiting, wait);
    if (ready < 0) continue;
    Result outcome = connectOutcome(pending[static_cast<std::size_t>(ready)]);
    if (outcome.ok()) {
      connection = std::move(pending[static_cast<std::size_t>(ready)]);
      return Result{};  // the attempts still pending are closed with `pending`
    }
    last = std::move(outcome);
    anyFailed = true;
    pending.erase(pending.begin() + ready);
    nextStart = Clock::now();  // a failed attempt starts the next one at once
  }
  if (!pending.empty() || !anyFailed)
    return Result{ResultKind::NetworkUnavailable,
                  "no answer within " + std::to_string(limit.count()) + " ms", NetCause::NoAnswer};
  last.kind = ResultKind::NetworkUnavailable;
  return last;
}

}  // namespace nelvik::platform
