// The service over MQTT (Debian's libmosquitto): requests from topics under BASE and the fleet
// topics, the boards' state published retained, the service's availability as BASE/status. An
// adapter of service::Service like http/: every request goes through the service's one rule.
//
//   BASE/boards/ID/show, BASE/show, nelvik/all/show   {"script": "NAME"}
//   BASE/boards/ID/message, BASE/message, nelvik/all/message
//       {"text": "...", "font"?: "x.ldf", "seconds"?: 1..99, "then"?: "return" | "stay"}
//   BASE/boards/ID/state    retained, the board's record as /api/boards gives it (toJson)
//   BASE/status             retained "online"; "offline" as the last will and at a clean stop
//   BASE/error              {"topic", "error"} for every request refused
//
// Home Assistant's MQTT discovery (unless switched off): a device a board, with a text (the
// message), a select of the folder's scripts, a button that loads the board again and sensors
// of its state and progress; their plain commands come on BASE/boards/ID/set/message, .../script
// and .../reload (PRESS). The configs are retained, published again when the folder's scripts
// change and when Home Assistant says "online" on PREFIX/status, and taken away with the board's
// retained state when the board leaves the list (mqtt/discovery.h).
#pragma once

#include <memory>
#include <string>

#include "service/service.h"

namespace nelvik::service::mqtt {

struct Options {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string caFile;  // mqtts: the certificate authority (empty: the system's)
  std::string user, password;
  std::string base;  // the topics' base, e.g. nelvik/shop-1
  bool homeAssistant = true;
  std::string haPrefix = "homeassistant";
};

// mqtt://[USER[:PASSWORD]@]HOST[:PORT] or mqtts://...; false with the reason when it does not
// read.
bool readAddress(const std::string& text, Options& options, std::string& why);

class Bridge {
 public:
  Bridge(Service& service, Options options);
  ~Bridge();  // stop()
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Connects in the background, on a thread of its own: again 1 s after the broker goes away
  // and after every failed attempt (a name not found, a refused connection, certificate or
  // login), the pauses doubled up to 10 s, each reason logged. False with the reason only when
  // the options cannot work at all (an --mqtt-ca that cannot be read, TLS without OpenSSL).
  bool start(std::string& why);
  // Publishes "offline" and disconnects.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nelvik::service::mqtt
