/*
 * Builds the Home Assistant discovery configs for each board and keeps the broker's retained
 * topics in step with the boards present. discovery() maps each config topic of one board to its
 * JSON. Discovery::update() publishes only the configs that changed since its last call, or all of
 * them when `all` is set, and clears the topics of boards that have left. kept() names the
 * patterns whose retained messages retained() collects under the mutex, and the next update()
 * clears those that no present board claims.
 */
#include "service/mqtt/discovery.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace nelvik::service::mqtt {

namespace {

using json = nlohmann::json;

// Compact, with non-ASCII text left as UTF-8 and invalid UTF-8 replaced rather than thrown on, so
// a script name with broken bytes still gives a config.
std::string dumpJson(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Each byte other than a letter, digit, '-' or '_' becomes one '_', so the length is kept: base
// "nelvik/hall" gives "nelvik_hall", usable as one topic level and inside ids.
std::string plainName(const std::string& text) {
  std::string out;
  for (char c : text)
    out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  return out;
}

std::map<std::string, std::string> discovery(const Options& o, const std::string& board,
                                             const std::vector<std::string>& scripts) {
  const std::string node = plainName(o.base);
  const std::string topic = o.base + "/boards/" + board;
  // The device's name says which service it belongs to: "nelvik hall comport".
  std::string service = o.base;
  std::replace(service.begin(), service.end(), '/', ' ');
  const json device = {{"identifiers", json::array({node + "_" + board})},
                       {"name", service + " " + board},
                       {"manufacturer", "nelvik"},
                       {"model", "LED board"}};
  std::map<std::string, std::string> out;
  const auto topicOf = [&](const char* component, const char* object) {
    // E.g. node nelvik_hall, board comport, object message:
    // PREFIX/text/nelvik_hall/comport_message/config.
    return o.haPrefix + "/" + component + "/" + node + "/" + board + "_" + object + "/config";
  };
  const auto add = [&](const char* component, const char* object, json config) {
    const std::string id = node + "_" + board + "_" + object;
    config["unique_id"] = id;
    // The entity's id: default_entity_id for Home Assistant from 2025.10 on, object_id for the
    // versions before.
    config["default_entity_id"] = std::string(component) + "." + id;
    config["object_id"] = id;
    config["availability_topic"] = o.base + "/status";
    config["payload_available"] = "online";
    config["payload_not_available"] = "offline";
    config["device"] = device;
    // Keyed by topic, so each entity is in the map once.
    out[topicOf(component, object)] = dumpJson(config);
  };
  add("text", "message",
      {{"name", "Message"},
       {"command_topic", topic + "/set/message"},
       {"max", 255},
       {"mode", "text"}});
  // The select's state is one of its options or none ("None": Home Assistant's unknown): a
  // message, an idle board or a script since deleted is none of the folder's scripts. A folder
  // without scripts gives no select.
  if (scripts.empty())
    out[topicOf("select", "script")] = "";
  else
    add("select", "script",
        {{"name", "Script"},
         {"command_topic", topic + "/set/script"},
         {"state_topic", topic + "/state"},
         {"value_template", "{% set options = " + dumpJson(scripts) +
                                " %}{{ value_json.script if value_json.script in options "
                                "else 'None' }}"},
         {"options", scripts}});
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

Discovery::Discovery(const Options& options, Publish publish)
    : o_(options), publish_(std::move(publish)) {}

std::string Discovery::stateTopic(const std::string& board) const {
  return o_.base + "/boards/" + board + "/state";
}

std::vector<std::string> Discovery::kept() const {
  std::vector<std::string> out = {o_.base + "/boards/+/state"};
  if (o_.homeAssistant) out.push_back(o_.haPrefix + "/+/" + plainName(o_.base) + "/+/config");
  return out;
}

void Discovery::retained(const std::string& topic, const std::string& payload) {
  // An empty retained payload is a topic already cleared, so there is nothing to remove.
  if (payload.empty()) return;
  std::lock_guard lock(mutex_);
  kept_.insert(topic);
}

void Discovery::update(Service& service, const std::vector<BoardView>& boards,
                       std::chrono::steady_clock::time_point now, bool all) {
  std::set<std::string> kept;
  {
    std::lock_guard lock(mutex_);
    // The swap takes the collected topics and leaves the member empty for the messages still to
    // come, so each one is handled by one update only.
    kept.swap(kept_);
  }
  // Unless a full update is asked for or retained topics wait, the scripts folder is read at most
  // once a second.
  if (!all && kept.empty() && now - scriptsRead_ < std::chrono::seconds(1)) return;
  scriptsRead_ = now;
  const std::vector<std::string> scripts =
      o_.homeAssistant ? service.scripts() : std::vector<std::string>();
  std::set<std::string> present, ours;  // the boards; the topics they keep on the broker
  for (const BoardView& b : boards) {
    present.insert(b.id);
    ours.insert(stateTopic(b.id));
    if (!b.listed || !o_.homeAssistant) continue;
    for (const auto& [topic, payload] : discovery(o_, b.id, scripts)) {
      if (!payload.empty()) ours.insert(topic);
      // The default empty string matches a first empty payload, such as the select of a folder
      // without scripts, so no clear goes out for a config never published, unless `all` is set.
      std::string& was = configs_[b.id][topic];
      if (!all && was == payload) continue;
      was = payload;
      publish_(topic, payload);
    }
  }
  // A board gone from the list: its entities and its state go from the broker.
  for (const std::string& board : boards_) {
    if (present.count(board)) continue;
    // Only configs published non-empty are cleared; empty ones were never on the broker.
    for (const auto& [topic, payload] : configs_[board])
      if (!payload.empty()) publish_(topic, "");
    configs_.erase(board);
    publish_(stateTopic(board), "");
  }
  boards_ = present;
  // A retained topic that no present board claims, such as the state of a board from an earlier
  // run or the config of an unlisted board, is cleared.
  for (const std::string& topic : kept)
    if (!ours.count(topic)) publish_(topic, "");
}

}  // namespace nelvik::service::mqtt
