#include "service/mqtt/mqtt.h"

#include <mosquitto.h>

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

#include "service/mqtt/requests.h"

namespace nelvik::service::mqtt {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kFleet = "nelvik/all";

std::string dumpJson(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A name for topics and ids: letters, digits, '-' and '_'; anything else '_'.
std::string plainName(const std::string& text) {
  std::string out;
  for (char c : text)
    out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  return out;
}

// Home Assistant's discovery configs of one board: topic -> payload.
std::map<std::string, std::string> discovery(const Options& o, const std::string& board,
                                             const std::vector<std::string>& scripts) {
  const std::string node = plainName(o.base);
  const std::string topic = o.base + "/boards/" + board;
  const json device = {{"identifiers", json::array({node + "_" + board})},
                       {"name", "nelvik " + board},
                       {"manufacturer", "nelvik"},
                       {"model", "LED board"}};
  std::map<std::string, std::string> out;
  const auto add = [&](const char* component, const char* object, json config) {
    const std::string id = node + "_" + board + "_" + object;
    config["unique_id"] = id;
    config["object_id"] = id;
    config["availability_topic"] = o.base + "/status";
    config["payload_available"] = "online";
    config["payload_not_available"] = "offline";
    config["device"] = device;
    out[o.haPrefix + "/" + component + "/" + node + "/" + board + "_" + object + "/config"] =
        dumpJson(config);
  };
  add("text", "message",
      {{"name", "Message"},
       {"command_topic", topic + "/set/message"},
       {"max", 255},
       {"mode", "text"}});
  add("select", "script",
      {{"name", "Script"},
       {"command_topic", topic + "/set/script"},
       {"state_topic", topic + "/state"},
       {"value_template", "{{ value_json.script }}"},
       {"options", scripts.empty() ? json::array({""}) : json(scripts)}});
  add("button", "reload",
      {{"name", "Load again"},
       {"command_topic", topic + "/set/reload"},
       {"payload_press", "PRESS"}});
  add("sensor", "state",
      {{"name", "State"},
       {"state_topic", topic + "/state"},
       {"value_template", "{{ value_json.state }}"}});
  add("sensor", "progress",
      {{"name", "Progress"},
       {"state_topic", topic + "/state"},
       {"unit_of_measurement", "%"},
       {"value_template",
        "{{ (100 * value_json.blocksSent / value_json.blocksToSend) | round(0) "
        "if value_json.blocksToSend else 0 }}"}});
  return out;
}

void say(const std::string& line) {
  std::fprintf(stderr, "mqtt: %s\n", line.c_str());
}

// Why the broker refused the connection, in words that say what to mend. MQTT 3.1.1 answers a
// wrong password with 4 or, as mosquitto does, with 5 (not authorised).
std::string refusal(const Options& o, int rc) {
  const std::string broker = "the broker refused ";
  const std::string its = std::string(" (") + mosquitto_connack_string(rc) + ")";
  if (rc != 4 && rc != 5) return broker + "the connection" + its;
  if (o.user.empty())
    return broker +
           "to let us in without a user name and password: name the user in the address "
           "(mqtt://USER@HOST), the password there or in --mqtt-password-file" +
           its;
  return broker + "user " + o.user + ": a wrong user name or password" + its;
}

}  // namespace

bool readAddress(const std::string& text, Options& o, std::string& why) {
  std::string rest;
  if (text.rfind("mqtt://", 0) == 0) {
    rest = text.substr(7), o.tls = false, o.port = 1883;
  } else if (text.rfind("mqtts://", 0) == 0) {
    rest = text.substr(8), o.tls = true, o.port = 8883;
  } else {
    why = "give mqtt://[USER[:PASSWORD]@]HOST[:PORT] or mqtts://...";
    return false;
  }
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
    const std::string who = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const std::size_t colon = who.find(':');
    o.user = who.substr(0, colon);
    if (colon != std::string::npos) o.password = who.substr(colon + 1);
    if (o.user.empty()) return why = "the user name is empty", false;
  }
  if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    if (slash + 1 != rest.size()) return why = "no path after the address", false;
    rest.pop_back();
  }
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) return why = "an IPv6 address needs its ]", false;
    o.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return why = "HOST:PORT", false;
      port = rest.substr(close + 2);
    }
  } else {
    const std::size_t colon = rest.find(':');
    o.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  if (o.host.empty()) return why = "no host", false;
  if (!port.empty() || rest.find(':') != std::string::npos) {
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535)
      return why = "the port is a number 1..65535", false;
    o.port = std::stoi(port);
  }
  return true;
}

struct Bridge::State {
  Service& service;
  Options o;
  mosquitto* m = nullptr;
  std::thread publisher;
  std::atomic<bool> stopping{false};
  std::atomic<bool> up{false};  // the broker accepted us and has not gone away since
  std::atomic<bool> republish{false};
  std::mutex mutex;
  struct Published {
    std::string payload;
    std::string state;  // the board's state in it
    Clock::time_point at;
  };
  std::map<std::string, Published> published;  // by board
  std::atomic<bool> rediscover{false};
  std::map<std::string, std::string> configs;  // discovery: topic -> payload published
  Clock::time_point scriptsRead;

  State(Service& s, Options options) : service(s), o(std::move(options)) {}

  void publish(const std::string& topic, const std::string& payload, bool retain) {
    mosquitto_publish(m, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, retain);
  }

  void refuse(const std::string& topic, const std::string& why) {
    say(topic + ": refused: " + why);
    publish(o.base + "/error", dumpJson(json{{"topic", topic}, {"error", why}}), false);
  }

  void connected() {
    for (const std::string& base : {o.base, std::string(kFleet)}) {
      for (const char* t : {"/show", "/message"}) {
        mosquitto_subscribe(m, nullptr, (base + t).c_str(), 1);
        if (base == o.base) mosquitto_subscribe(m, nullptr, (base + "/boards/+" + t).c_str(), 1);
      }
    }
    if (o.homeAssistant) {
      mosquitto_subscribe(m, nullptr, (o.haPrefix + "/status").c_str(), 1);
      for (const char* t : {"/set/message", "/set/script", "/set/reload"})
        mosquitto_subscribe(m, nullptr, (o.base + "/boards/+" + t).c_str(), 1);
    }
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

  // Home Assistant's configs, published where they changed (the folder's scripts are read at
  // most once a second) or all again when asked.
  void discover(const std::vector<BoardView>& boards, Clock::time_point now) {
    const bool all = rediscover.exchange(false);
    if (!all && now - scriptsRead < std::chrono::seconds(1)) return;
    scriptsRead = now;
    const std::vector<std::string> scripts = service.scripts();
    for (const BoardView& b : boards) {
      if (!b.listed) continue;
      for (const auto& [topic, payload] : discovery(o, b.id, scripts)) {
        std::string& was = configs[topic];
        if (!all && was == payload) continue;
        was = payload;
        publish(topic, payload, true);
      }
    }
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
      if (o.homeAssistant) discover(boards, now);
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
  mosquitto_lib_init();
  s.m = mosquitto_new(nullptr, true, &s);
  if (!s.m) return why = "the MQTT client cannot be made", false;
  mosquitto_int_option(s.m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  const std::string status = s.o.base + "/status";
  mosquitto_will_set(s.m, status.c_str(), 7, "offline", 1, true);
  if (!s.o.user.empty() &&
      mosquitto_username_pw_set(s.m, s.o.user.c_str(),
                                s.o.password.empty() ? nullptr : s.o.password.c_str()) !=
          MOSQ_ERR_SUCCESS)
    return why = "the user name or password cannot be used", false;
  if (s.o.tls) {
    const int rc = mosquitto_tls_set(s.m, s.o.caFile.empty() ? nullptr : s.o.caFile.c_str(),
                                     s.o.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr,
                                     nullptr, nullptr);
    if (rc == MOSQ_ERR_NOT_SUPPORTED)
      return why =
                 "mqtts:// needs TLS, and this nelvik-cli is built without it (no OpenSSL): use "
                 "mqtt:// on a network you trust, or a TLS tunnel to the broker",
             false;
    if (rc != MOSQ_ERR_SUCCESS) return why = std::string("TLS: ") + mosquitto_strerror(rc), false;
  }
  mosquitto_reconnect_delay_set(s.m, 1, 30, true);
  mosquitto_connect_callback_set(s.m, [](mosquitto*, void* self, int rc) {
    State& st = *static_cast<State*>(self);
    if (rc == 0) {
      st.up = true;
      st.connected();
    } else {
      say(refusal(st.o, rc) + "; trying again, 1 s to 30 s apart");
    }
  });
  mosquitto_disconnect_callback_set(s.m, [](mosquitto*, void* self, int rc) {
    State& st = *static_cast<State*>(self);
    // A refused login was said as such: the broker did not go away, it never let us in.
    if (rc != 0 && !st.stopping && st.up.exchange(false))
      say("the broker went away; connecting again");
  });
  mosquitto_message_callback_set(s.m, [](mosquitto*, void* self, const mosquitto_message* msg) {
    State& st = *static_cast<State*>(self);
    if (msg->retain) return;  // an old request kept by the broker is not a new one
    st.request(msg->topic, std::string(static_cast<const char*>(msg->payload),
                                       std::size_t(std::max(msg->payloadlen, 0))));
  });
  const int rc = mosquitto_connect_async(s.m, s.o.host.c_str(), s.o.port, 30);
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO)
    return why = s.o.host + ": " + mosquitto_strerror(rc), false;
  if (rc == MOSQ_ERR_ERRNO) say(s.o.host + ": not reached yet; connecting again");
  if (mosquitto_loop_start(s.m) != MOSQ_ERR_SUCCESS) return why = "the MQTT thread", false;
  s.publisher = std::thread([&s] { s.publishLoop(); });
  return true;
}

void Bridge::stop() {
  State& s = *state_;
  if (!s.m || s.stopping.exchange(true)) return;
  int mid = 0;
  const std::string status = s.o.base + "/status";
  mosquitto_publish(s.m, &mid, status.c_str(), 7, "offline", 1, true);
  // The broker is given a moment to take "offline" before the connection ends; meanwhile the
  // state publisher sees `stopping` at its next wake, within a second.
  const Clock::time_point grace = Clock::now() + std::chrono::milliseconds(200);
  if (s.publisher.joinable()) s.publisher.join();
  std::this_thread::sleep_until(grace);
  mosquitto_disconnect(s.m);
  mosquitto_loop_stop(s.m, false);
  mosquitto_destroy(s.m);
  s.m = nullptr;
  mosquitto_lib_cleanup();
}

}  // namespace nelvik::service::mqtt
