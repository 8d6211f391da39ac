// Home Assistant's MQTT discovery: a device a board, with a text (the message), a select of the
// folder's scripts, a button that loads the board again and sensors of its state and progress.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "service/mqtt/mqtt.h"

namespace nelvik::service::mqtt {

// A name for topics and ids: letters, digits, '-' and '_'; anything else '_'.
std::string plainName(const std::string& text);

// Home Assistant's discovery configs of one board: topic -> payload.
std::map<std::string, std::string> discovery(const Options& o, const std::string& board,
                                             const std::vector<std::string>& scripts);

// The configs published, retained, where they changed.
class Discovery {
 public:
  using Publish = std::function<void(const std::string& topic, const std::string& payload)>;
  Discovery(const Options& options, Publish publish);

  // The folder's scripts are read at most once a second; `all`: every config again (a new
  // connection, Home Assistant started again).
  void update(Service& service, const std::vector<BoardView>& boards,
              std::chrono::steady_clock::time_point now, bool all);

 private:
  const Options& o_;
  Publish publish_;
  std::map<std::string, std::string> configs_;  // topic -> payload published
  std::chrono::steady_clock::time_point scriptsRead_;
};

}  // namespace nelvik::service::mqtt
