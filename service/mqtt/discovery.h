// Home Assistant's MQTT discovery: a device a board, with a text (the message), a select of the
// folder's scripts, a button that loads the board again and sensors of its state and progress.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "service/mqtt/mqtt.h"

namespace nelvik::service::mqtt {

// A name for topics and ids: letters, digits, '-' and '_'; anything else '_'.
std::string plainName(const std::string& text);

// Home Assistant's discovery configs of one board: topic -> payload; an empty payload for an
// entity the board has not (the select of an empty folder), which takes away a config kept
// before.
std::map<std::string, std::string> discovery(const Options& o, const std::string& board,
                                             const std::vector<std::string>& scripts);

// The configs published, retained, where they changed; those of a board gone from the list
// taken away (an empty retained payload), and its retained state with them. What the broker
// kept of boards gone while the service was not running is learnt by subscribing to `kept()`
// and taken away too.
class Discovery {
 public:
  using Publish = std::function<void(const std::string& topic, const std::string& payload)>;
  Discovery(const Options& options, Publish publish);

  // The topics of ours the broker may keep: the boards' states and, with Home Assistant, the
  // configs.
  std::vector<std::string> kept() const;
  // A retained message the broker sent as we subscribed to `kept()` (any thread).
  void retained(const std::string& topic, const std::string& payload);

  // The folder's scripts are read at most once a second; `all`: every config again (a new
  // connection, Home Assistant started again).
  void update(Service& service, const std::vector<BoardView>& boards,
              std::chrono::steady_clock::time_point now, bool all);

 private:
  std::string stateTopic(const std::string& board) const;

  const Options& o_;
  Publish publish_;
  std::map<std::string, std::map<std::string, std::string>> configs_;  // board -> topic -> payload
  std::set<std::string> boards_;  // the boards at the last update
  std::chrono::steady_clock::time_point scriptsRead_;
  std::mutex mutex_;
  std::set<std::string> kept_;  // retained on the broker, not yet looked at
};

}  // namespace nelvik::service::mqtt
