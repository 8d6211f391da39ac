#include "service/mqtt/discovery.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace nelvik::service::mqtt {

namespace {

using json = nlohmann::json;

std::string dumpJson(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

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

Discovery::Discovery(const Options& options, Publish publish)
    : o_(options), publish_(std::move(publish)) {}

void Discovery::update(Service& service, const std::vector<BoardView>& boards,
                       std::chrono::steady_clock::time_point now, bool all) {
  if (!all && now - scriptsRead_ < std::chrono::seconds(1)) return;
  scriptsRead_ = now;
  const std::vector<std::string> scripts = service.scripts();
  for (const BoardView& b : boards) {
    if (!b.listed) continue;
    for (const auto& [topic, payload] : discovery(o_, b.id, scripts)) {
      std::string& was = configs_[topic];
      if (!all && was == payload) continue;
      was = payload;
      publish_(topic, payload);
    }
  }
}

}  // namespace nelvik::service::mqtt
