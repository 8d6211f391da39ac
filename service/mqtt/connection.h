// The bridge's connection to the broker (libmosquitto): the address read from the command line,
// the login, TLS, the will, and connecting again whenever the broker goes away. What comes in is
// handed to the bridge; what it publishes goes out through here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/mqtt/mqtt.h"

namespace nelvik::service::mqtt {

// A line of the log: "mqtt: LINE".
void say(const std::string& line);

class Connection {
 public:
  struct Events {
    // The broker let us in (again): subscribe and publish everything again. On the connection's
    // thread.
    std::function<void()> connected;
    // A message on a topic we subscribed to; `retained`: one the broker kept, sent as we
    // subscribed.
    std::function<void(const std::string& topic, const std::string& payload, bool retained)>
        message;
  };

  Connection(const Options& options, Events events);
  ~Connection();  // close()
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects in the background; false with the reason only when the options cannot work at all.
  bool start(std::string& why);
  // At most once (QoS 1); dropped while there is no connection (all is published again on the
  // next one).
  void publish(const std::string& topic, const std::string& payload, bool retain);
  void subscribe(const std::string& topic);
  // Disconnects and ends the connection's thread.
  void close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nelvik::service::mqtt
