#include "service/mqtt/connection.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace nelvik::service::mqtt {

namespace {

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

void say(const std::string& line) {
  std::fprintf(stderr, "mqtt: %s\n", line.c_str());
}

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

struct Connection::State {
  const Options& o;
  Events events;
  mosquitto* m = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<bool> up{false};  // the broker accepted us and has not gone away since

  State(const Options& options, Events e) : o(options), events(std::move(e)) {}
};

Connection::Connection(const Options& options, Events events)
    : state_(std::make_unique<State>(options, std::move(events))) {}

Connection::~Connection() {
  close();
}

void Connection::publish(const std::string& topic, const std::string& payload, bool retain) {
  mosquitto_publish(state_->m, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1,
                    retain);
}

void Connection::subscribe(const std::string& topic) {
  mosquitto_subscribe(state_->m, nullptr, topic.c_str(), 1);
}

bool Connection::start(std::string& why) {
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
      st.events.connected();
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
    st.events.message(msg->topic,
                      std::string(static_cast<const char*>(msg->payload),
                                  std::size_t(std::max(msg->payloadlen, 0))),
                      msg->retain);
  });
  const int rc = mosquitto_connect_async(s.m, s.o.host.c_str(), s.o.port, 30);
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO)
    return why = s.o.host + ": " + mosquitto_strerror(rc), false;
  if (rc == MOSQ_ERR_ERRNO) say(s.o.host + ": not reached yet; connecting again");
  if (mosquitto_loop_start(s.m) != MOSQ_ERR_SUCCESS) return why = "the MQTT thread", false;
  return true;
}

void Connection::close() {
  State& s = *state_;
  if (!s.m || s.stopping.exchange(true)) return;
  mosquitto_disconnect(s.m);
  mosquitto_loop_stop(s.m, false);
  mosquitto_destroy(s.m);
  s.m = nullptr;
  mosquitto_lib_cleanup();
}

}  // namespace nelvik::service::mqtt
