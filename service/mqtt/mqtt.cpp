#include "service/mqtt/mqtt.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "service/mqtt/connection.h"
#include "service/mqtt/discovery.h"
#include "service/mqtt/requests.h"

namespace nelvik::service::mqtt {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kFleet = "nelvik/all";

std::string dumpJson(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

struct Bridge::State {
  Service& service;
  Options o;
  Connection connection;
  std::thread publisher;
  std::atomic<bool> started{false}, stopping{false};
  std::atomic<bool> republish{false};
  std::mutex mutex;
  struct Published {
    std::string payload;
    std::string state;  // the board's state in it
    Clock::time_point at;
  };
  std::map<std::string, Published> published;  // by board
  std::atomic<bool> rediscover{false};
  Discovery discovery;

  State(Service& s, Options options)
      : service(s),
        o(std::move(options)),
        connection(o, {[this] { connected(); },
                       [this](const std::string& topic, const std::string& payload, bool retained) {
                         // An old request is not a new one; what the broker keeps of ours is
                         // looked at by the discovery.
                         if (!retained)
                           request(topic, payload);
                         else
                           discovery.retained(topic, payload);
                       }}),
        discovery(o, [this](const std::string& topic, const std::string& payload) {
          publish(topic, payload, true);
        }) {}

  void publish(const std::string& topic, const std::string& payload, bool retain) {
    connection.publish(topic, payload, retain);
  }

  void refuse(const std::string& topic, const std::string& why) {
    say(topic + ": refused: " + why);
    publish(o.base + "/error", dumpJson(json{{"topic", topic}, {"error", why}}), false);
  }

  void connected() {
    for (const std::string& base : {o.base, std::string(kFleet)}) {
      for (const char* t : {"/show", "/message"}) {
        connection.subscribe(base + t);
        if (base == o.base) connection.subscribe(base + "/boards/+" + t);
      }
    }
    if (o.homeAssistant) {
      connection.subscribe(o.haPrefix + "/status");
      for (const char* t : {"/set/message", "/set/script", "/set/reload"})
        connection.subscribe(o.base + "/boards/+" + t);
    }
    for (const std::string& topic : discovery.kept()) connection.subscribe(topic);
    publish(o.base + "/status", "online", true);
    republish = true;
    rediscover = true;
    say("connected to " + o.host + ":" + std::to_string(o.port) + "; topics under " + o.base);
  }

  void request(const std::string& topic, const std::string& payload) {
    const Request r = readRequest(o.base, o.homeAssistant ? o.haPrefix : "", topic, payload);
    if (r.kind == Request::None) return;
    if (!r.error.empty()) return refuse(topic, r.error);
    if (r.kind == Request::HomeAssistant) {
      rediscover = true;  // Home Assistant started again
      return;
    }
    const Queued q = service.request(r.request);
    if (!q.problem.ok()) return refuse(topic, q.problem.message);
    const char* what = r.kind == Request::Message  ? "message"
                       : r.kind == Request::Reload ? "reload"
                                                   : "show";
    for (const Ticket& t : q.jobs)
      say(t.board + ": " + what + (r.kind == Request::Show ? " " + r.request.script : "") +
          ": job " + std::to_string(t.job));
  }

  // Home Assistant's configs, published where they changed or all again when asked.
  void discover(const std::vector<BoardView>& boards, Clock::time_point now) {
    discovery.update(service, boards, now, rediscover.exchange(false));
  }

  // The boards' state (the service's one record, toJson), published as it changes (progress at
  // most once a second a board). It wakes at a change of the service, when a progress held back
  // is due, and else once a second (for the list of boards and the folder's scripts, publishing
  // again after a new connection, and stop()).
  void publishLoop() {
    std::uint64_t seen = 0;
    Clock::time_point wake = Clock::now();
    while (!stopping) {
      seen = service.waitForChange(seen, wake);
      if (stopping) break;
      const auto now = Clock::now();
      wake = now + std::chrono::seconds(1);
      const std::vector<BoardState> boards = service.boards();
      if (republish.exchange(false)) {
        std::lock_guard lock(mutex);
        published.clear();
      }
      for (const BoardState& b : boards) {
        const std::string payload = dumpJson(toJson(b));
        std::lock_guard lock(mutex);
        Published& p = published[b.id];
        if (p.payload == payload) continue;
        const bool progressOnly =
            p.state == b.state && (b.state == "sending" || b.state == "erasing");
        if (progressOnly && now - p.at < std::chrono::seconds(1)) {
          wake = std::min(wake, p.at + std::chrono::seconds(1));
          continue;
        }
        p = Published{payload, b.state, now};
        publish(o.base + "/boards/" + b.id + "/state", payload, true);
      }
      discover(boards, now);
    }
  }
};

Bridge::Bridge(Service& service, Options options)
    : state_(std::make_unique<State>(service, std::move(options))) {}

Bridge::~Bridge() {
  stop();
}

bool Bridge::start(std::string& why) {
  State& s = *state_;
  if (!s.connection.start(why)) return false;
  s.started = true;
  s.publisher = std::thread([&s] { s.publishLoop(); });
  return true;
}

void Bridge::stop() {
  State& s = *state_;
  if (!s.started || s.stopping.exchange(true)) return;
  s.publish(s.o.base + "/status", "offline", true);
  // The broker is given a moment to take "offline" before the connection ends; meanwhile the
  // state publisher sees `stopping` at its next wake, within a second.
  const Clock::time_point grace = Clock::now() + std::chrono::milliseconds(200);
  if (s.publisher.joinable()) s.publisher.join();
  std::this_thread::sleep_until(grace);
  s.connection.close();
}

}  // namespace nelvik::service::mqtt
