#include "service/mqtt/requests.h"

#include <nlohmann/json.hpp>

namespace nelvik::service::mqtt {

namespace {

using json = nlohmann::json;

constexpr std::string_view kFleet = "nelvik/all/";

Request refused(Request r, std::string why) {
  r.error = std::move(why);
  return r;
}

}  // namespace

Request readRequest(const std::string& base, const std::string& haPrefix, const std::string& topic,
                    std::string_view payload) {
  Request r;
  if (!haPrefix.empty() && topic == haPrefix + "/status") {
    if (payload == "online") r.kind = Request::HomeAssistant;
    return r;
  }
  std::string rest;
  bool own = false;
  if (topic.rfind(base + "/", 0) == 0)
    rest = topic.substr(base.size() + 1), own = true;
  else if (topic.rfind(kFleet, 0) == 0)
    rest = topic.substr(kFleet.size());
  if (own && rest.rfind("boards/", 0) == 0) {
    const std::size_t slash = rest.find('/', 7);
    if (slash == std::string::npos || slash == 7) return r;
    r.board = rest.substr(7, slash - 7);
    rest = rest.substr(slash + 1);
  }
  // Home Assistant's entities send plain text.
  if (!r.board.empty() && !haPrefix.empty() && rest.rfind("set/", 0) == 0) {
    if (rest == "set/message") r.kind = Request::Message;
    if (rest == "set/script") r.kind = Request::Show;
    if (rest == "set/reload") r.kind = Request::Reload;
    if (r.kind == Request::None) return r;
    if (payload.size() > kMaxPayload) return refused(r, "the payload is too large");
    if (r.kind == Request::Reload && payload != "PRESS")
      return refused(r, "set/reload takes the payload PRESS");
    (r.kind == Request::Message ? r.text : r.script) = std::string(payload);
    if (r.kind == Request::Message && r.text.empty()) return refused(r, "no text");
    return r;
  }
  if (rest == "show") r.kind = Request::Show;
  if (rest == "message") r.kind = Request::Message;
  if (r.kind == Request::None) return r;
  if (payload.size() > kMaxPayload)
    return refused(r, "the payload is larger than " + std::to_string(kMaxPayload) + " bytes");
  const json body = json::parse(payload, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return refused(r, "the payload is not a JSON object in UTF-8");
  if (r.kind == Request::Show) {
    if (!body.contains("script") || !body["script"].is_string())
      return refused(r, "\"script\" is the name of a script");
    r.script = body["script"].get<std::string>();
    return r;
  }
  if (!body.contains("text") || !body["text"].is_string())
    return refused(r, "\"text\" is the message");
  r.text = body["text"].get<std::string>();
  if (body.contains("font")) {
    if (!body["font"].is_string()) return refused(r, "\"font\" is a font file's name");
    r.font = body["font"].get<std::string>();
  }
  if (body.contains("seconds")) {
    const json& s = body["seconds"];
    if (!s.is_number_integer() || s.get<long long>() < 1 || s.get<long long>() > 99)
      return refused(r, "\"seconds\" is a whole number 1..99");
    r.seconds = int(s.get<long long>());
  }
  if (body.contains("then")) {
    const json& then = body["then"];
    if (!then.is_string() || (then != "return" && then != "stay"))
      return refused(r, "\"then\" is \"return\" or \"stay\"");
    r.giveBack = then == "return";
  }
  return r;
}

}  // namespace nelvik::service::mqtt
