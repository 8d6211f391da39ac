/*
 * Turns one MQTT topic and payload into a Request without a broker or the service. Home
 * Assistant's status topic is read first. Then the base or fleet prefix is cut off and a board id
 * taken from boards/ID/. Plain-text set/ commands for one board are read next, and show or message
 * payloads go to the shared JSON reader.
 */
#include "service/mqtt/requests.h"

namespace nelvik::service::mqtt {

namespace {

// It carries its trailing slash, so the rest is only what follows the fleet prefix.
constexpr std::string_view kFleet = "nelvik/all/";

// The kind and board already read are kept, so the refusal can still say what was asked.
Request refused(Request r, std::string why) {
  r.error = std::move(why);
  return r;
}

}  // namespace

Request readRequest(const std::string& base, const std::string& haPrefix, const std::string& topic,
                    std::string_view payload) {
  Request r;
  // Only "online" counts; any other status payload comes back as None.
  if (!haPrefix.empty() && topic == haPrefix + "/status") {
    if (payload == "online") r.kind = Request::HomeAssistant;
    return r;
  }
  std::string rest;
  bool own = false;
  // A topic under neither prefix leaves rest empty, which matches no command below, so it comes
  // back None.
  if (topic.rfind(base + "/", 0) == 0)
    rest = topic.substr(base.size() + 1), own = true;
  else if (topic.rfind(kFleet, 0) == 0)
    rest = topic.substr(kFleet.size());
  // Only the service's own topics name boards. 7 is the length of "boards/": in "boards/b1/show"
  // the slash is at 9, so the board is "b1" and the rest is "show". An empty id (slash at 7) or an
  // id with nothing after it is ignored.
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
    r.request.kind = r.kind == Request::Message ? service::Request::Message
                     : r.kind == Request::Show  ? service::Request::Show
                                                : service::Request::Reload;
    (r.kind == Request::Message ? r.request.text : r.request.script) = std::string(payload);
    r.request.boards = std::vector<std::string>{r.board};
    if (r.kind == Request::Message && r.request.text.empty()) return refused(r, "no text");
    return r;
  }
  if (rest == "show") r.kind = Request::Show;
  if (rest == "message") r.kind = Request::Message;
  if (r.kind == Request::None) return r;
  // The payload is read as the HTTP API reads its bodies: the same fields, bounds and errors.
  service::RequestRead read = service::readRequest(
      r.kind == Request::Show ? service::Request::Show : service::Request::Message, payload);
  r.request = std::move(read.request);
  if (!read.problem.ok()) return refused(r, read.problem.message);
  // A board's topic narrows the request to that board, whatever "boards" the payload named; fleet
  // and base topics keep the payload's list.
  if (!r.board.empty()) r.request.boards = std::vector<std::string>{r.board};
  return r;
}

}  // namespace nelvik::service::mqtt
