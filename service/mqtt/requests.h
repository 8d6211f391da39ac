// What an MQTT message asks of the service, read from its topic and payload alone (no broker,
// no service): the bridge does what it says, the fuzz target reads any bytes with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "service/request.h"

namespace nelvik::service::mqtt {

inline constexpr std::size_t kMaxPayload = kMaxRequestBytes;

struct Request {
  enum Kind {
    None,           // not a topic of ours: ignored
    Show,           // request: the script, its boards
    Message,        // request: text, font, seconds, then, its boards
    Reload,         // request: the board's own script again
    HomeAssistant,  // Home Assistant is online again: the configs once more
  };
  Kind kind = None;
  std::string board;         // a board's topic: its id, also the request's one board
  service::Request request;  // what the service is asked (the payload read by its one reader)
  std::string error;         // refused: why (kind says what was asked)
};

// `base`: the service's topics; `haPrefix`: empty when Home Assistant is left out.
Request readRequest(const std::string& base, const std::string& haPrefix, const std::string& topic,
                    std::string_view payload);

}  // namespace nelvik::service::mqtt
