#include "service/mqtt/connection.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef NELVIK_MQTT_OPENSSL
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#endif

#include "platform/host_port.h"
#include "platform/input_file.h"
#include "platform/net.h"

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

using Clock = std::chrono::steady_clock;

// How long an attempt may take from the lookup to the broker's answer, and the pauses between
// attempts: 1 s after a loss or a failure, doubled after each failure up to the longest.
constexpr auto kAnswerWithin = std::chrono::seconds(10);
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::seconds(10);

// The certificate authority named by --mqtt-ca, read at the start so that a wrong path is said
// at once rather than at every attempt.
bool readableAuthority(const std::string& path, std::string& why) {
  const platform::InputFile f = platform::readInputFile(path, 4 << 20);
  if (f.failure != platform::InputFailure::None)
    return why = platform::describeInputFailure(path, f, "--mqtt-ca"), false;
#ifdef NELVIK_MQTT_OPENSSL
  BIO* bio = BIO_new_mem_buf(f.bytes.data(), int(f.bytes.size()));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  X509_free(cert);
  BIO_free(bio);
  if (!cert) return why = "--mqtt-ca " + path + ": no certificate (PEM) in it", false;
#endif
  return true;
}

#ifdef NELVIK_MQTT_OPENSSL
// Why the broker's certificate was not accepted, when that was the reason of a failed handshake.
std::string certificateProblem(mosquitto* m, const Options& o) {
  SSL* ssl = static_cast<SSL*>(mosquitto_ssl_get(m));
  const long result = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
  if (result == X509_V_OK) return "";
  std::string why =
      std::string("the broker's certificate: ") + X509_verify_cert_error_string(result);
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return why + (o.caFile.empty() ? " (no authority of the system's signed it: give --mqtt-ca)"
                                     : " (--mqtt-ca " + o.caFile + " did not sign it)");
    default:
      return why;
  }
}
#endif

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
  using platform::HostPortError;
  const platform::HostPort read = platform::readHostPort(rest);
  switch (read.error) {
    case HostPortError::None:
      break;
    case HostPortError::NoHost:
      return why = "no host", false;
    case HostPortError::UnclosedBracket:
      return why = "an IPv6 address needs its ]", false;
    case HostPortError::UnbracketedIpv6:
      return why = "an IPv6 address goes in brackets: [::1]:1883", false;
    case HostPortError::PortNotAfterAddress:
      return why = "HOST:PORT", false;
    case HostPortError::PortNotNumber:
    case HostPortError::PortOutOfRange:
      return why = "the port is a number 1..65535", false;
  }
  // Port 0 is for listening; a broker is reached on a port of its own.
  if (read.number == 0) return why = "the port is a number 1..65535", false;
  o.host = std::string(read.host);
  if (read.number > 0) o.port = read.number;
  return true;
}

struct Connection::State {
  const Options& o;
  Events events;
  mosquitto* m = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;        // under mutex
  bool library = false;         // mosquitto_lib_init was called
  std::atomic<bool> up{false};  // the broker accepted us and has not gone away since
  // What went wrong in the attempt under way, from the library's log and the broker's answer
  // (the connection's thread only).
  std::string failure;
  bool refused = false;  // the broker refused the login: said as it answered

  State(const Options& options, Events e) : o(options), events(std::move(e)) {}

  bool stopAsked() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  std::string where() const {
    const bool v6 = o.host.find(':') != std::string::npos;
    return (v6 ? "[" + o.host + "]" : o.host) + ":" + std::to_string(o.port);
  }

  // One attempt: the lookup, the connection, TLS, the login; then the session until the broker
  // goes away or stop is asked. True when the broker let us in.
  bool session() {
    failure.clear();
    refused = false;
    const Clock::time_point began = Clock::now();
    int rc = mosquitto_connect_async(m, o.host.c_str(), o.port, 30);
    if (rc == MOSQ_ERR_EAI) {
      failure = "cannot look up the broker's name " + o.host;
      return false;
    }
    if (rc == MOSQ_ERR_ERRNO) {
      failure = where() + ": " + std::strerror(errno);
      return false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
      if (failure.empty()) failure = where() + ": " + mosquitto_strerror(rc);
      return false;
    }
    while (true) {
      if (stopAsked()) {
        // "offline" was published before: let it and the goodbye go out.
        if (up && mosquitto_disconnect(m) == MOSQ_ERR_SUCCESS)
          for (int i = 0; i < 10 && mosquitto_loop(m, 100, 1) == MOSQ_ERR_SUCCESS; ++i) {
          }
        return up;
      }
      errno = 0;
      rc = mosquitto_loop(m, 200, 1);
      if (rc != MOSQ_ERR_SUCCESS) {
        if (!failure.empty()) break;
        if (rc == MOSQ_ERR_ERRNO && errno != 0)
          failure = where() + ": " + std::strerror(errno);
        else if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST)
          failure = where() + ": the broker closed the connection";
        else
          failure = where() + ": " + mosquitto_strerror(rc);
        break;
      }
#ifdef NELVIK_MQTT_OPENSSL
      if (!up && o.tls && !handshakeGoesOn()) break;
#endif
      if (!up && Clock::now() - began > kAnswerWithin) {
        failure = where() + ": no answer within " +
                  std::to_string(std::chrono::seconds(kAnswerWithin).count()) + " s";
        break;
      }
    }
    const bool was = up.exchange(false);
    // Nothing of this attempt lingers: the socket is closed and the next attempt starts afresh.
    mosquitto_disconnect(m);
    return was;
  }

#ifdef NELVIK_MQTT_OPENSSL
  // The library begins the TLS handshake as soon as the TCP connection is asked for. Begun
  // before the connection is made, it waits in the library's loop for a byte the broker never
  // sends first: carry it on once the socket takes writes. Begun on a connection that failed,
  // the handshake stops for good without a word: false, with the reason.
  bool handshakeGoesOn() {
    SSL* ssl = static_cast<SSL*>(mosquitto_ssl_get(m));
    const int fd = mosquitto_socket(m);
    if (!ssl || SSL_is_init_finished(ssl) || fd < 0) return true;
    const auto socket = static_cast<platform::NetSocket>(fd);
    if (platform::netSocketWait(socket, true, std::chrono::milliseconds(0)) != 1) return true;
    const int rc = mosquitto_loop_read(m, 1);
    if (!failure.empty()) return false;
    if (rc != MOSQ_ERR_SUCCESS) return failure = where() + ": " + mosquitto_strerror(rc), false;
    std::string ip;
    int port = 0;
    if (!platform::netSocketAddress(socket, true, ip, port))
      return failure = where() + ": the connection was refused", false;
    return true;
  }
#endif

  // Connects, and again after every loss or failure, until stop is asked.
  void run() {
    auto pause = kFirstPause;
    while (!stopAsked()) {
      const bool wasUp = session();
      if (stopAsked()) break;
      if (wasUp) {
        pause = kFirstPause;
        say("the broker went away; connecting again in " + std::to_string(pause.count()) + " s");
      } else if (!refused) {
        say(failure + "; trying again in " + std::to_string(pause.count()) + " s");
      }
      std::unique_lock lock(mutex);
      wake.wait_for(lock, pause, [&] { return stopping; });
      if (!wasUp) pause = std::min(pause * 2, kLongestPause);
    }
  }
};

Connection::Connection(const Options& options, Events events)
    : state_(std::make_unique<State>(options, std::move(events))) {}

Connection::~Connection() {
  close();
}

void Connection::publish(const std::string& topic, const std::string& payload, bool retain) {
  // Nothing is kept for a broker that is not there: all is published again on the next
  // connection.
  if (!state_->up) return;
  mosquitto_publish(state_->m, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1,
                    retain);
}

void Connection::subscribe(const std::string& topic) {
  mosquitto_subscribe(state_->m, nullptr, topic.c_str(), 1);
}

bool Connection::start(std::string& why) {
  State& s = *state_;
  if (s.o.tls && !s.o.caFile.empty() && !readableAuthority(s.o.caFile, why)) return false;
  mosquitto_lib_init();
  s.library = true;
  s.m = mosquitto_new(nullptr, true, &s);
  if (!s.m) return why = "the MQTT client cannot be made", false;
  // Our own thread runs the connection: publications from other threads wake it.
  mosquitto_threaded_set(s.m, true);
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
  mosquitto_log_callback_set(s.m, [](mosquitto* m, void* self, int level, const char* text) {
    State& st = *static_cast<State*>(self);
    if (level != MOSQ_LOG_ERR || !st.failure.empty()) return;
    // The library checks the name itself, before OpenSSL's verdict.
    if (std::strstr(text, "host name verification failed")) {
      st.failure =
          st.where() + ": TLS refused: the broker's certificate is not made out to " + st.o.host;
      return;
    }
#ifdef NELVIK_MQTT_OPENSSL
    if (const std::string cert = certificateProblem(m, st.o); !cert.empty()) {
      st.failure = st.where() + ": TLS refused: " + cert;
      return;
    }
#else
    (void)m;
#endif
    std::string line = text;
    // "OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number": the words.
    if (const std::size_t words = line.rfind(':');
        line.rfind("OpenSSL", 0) == 0 && words != std::string::npos && words + 1 < line.size())
      line = "TLS: " + line.substr(words + 1) +
             (line.find("wrong version number") != std::string::npos ||
                      line.find("unexpected eof") != std::string::npos
                  ? " (is the port one of plain mqtt://?)"
                  : "");
    st.failure = st.where() + ": " + line;
  });
  mosquitto_connect_callback_set(s.m, [](mosquitto*, void* self, int rc) {
    State& st = *static_cast<State*>(self);
    if (rc == 0) {
      st.up = true;
      st.events.connected();
    } else {
      st.refused = true;
      say(refusal(st.o, rc) + "; trying again, 1 s to " +
          std::to_string(std::chrono::seconds(kLongestPause).count()) + " s apart");
    }
  });
  mosquitto_message_callback_set(s.m, [](mosquitto*, void* self, const mosquitto_message* msg) {
    State& st = *static_cast<State*>(self);
    st.events.message(msg->topic,
                      std::string(static_cast<const char*>(msg->payload),
                                  std::size_t(std::max(msg->payloadlen, 0))),
                      msg->retain);
  });
  s.thread = std::thread([&s] { s.run(); });
  return true;
}

void Connection::close() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return;
    s.stopping = true;
  }
  s.wake.notify_all();
  if (s.thread.joinable()) s.thread.join();
  if (s.m) mosquitto_destroy(s.m);
  s.m = nullptr;
  if (s.library) mosquitto_lib_cleanup();
}

}  // namespace nelvik::service::mqtt
