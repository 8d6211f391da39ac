// What an MQTT message asks of the service, read from its topic and payload alone (no broker,
// no service): the bridge does what it says, the fuzz target reads any bytes with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nelvik::service::mqtt {

inline constexpr std::size_t kMaxPayload = 64 * 1024;

struct Request {
  enum Kind {
    None,           // not a topic of ours: ignored
    Show,           // script, board (empty: every ticked board)
    Message,        // text, font, seconds, giveBack, board
    Reload,         // the board's own script again
    HomeAssistant,  // Home Assistant is online again: the configs once more
  };
  Kind kind = None;
  std::string board, script, text, font;
  int seconds = 4;
  bool giveBack = true;  // "then": "return"
  std::string error;     // refused: why (kind says what was asked)
};

// `base`: the service's topics; `haPrefix`: empty when Home Assistant is left out.
Request readRequest(const std::string& base, const std::string& haPrefix, const std::string& topic,
                    std::string_view payload);

}  // namespace nelvik::service::mqtt
