/*
 * Reads a request body as JSON and checks it field by field for the request's kind, stopping at
 * the first problem with a BadRequest reason. readRequest bounds the size first and parses without
 * exceptions. Malformed JSON therefore reaches readBody as a discarded value, which fails the
 * object check.
 */
#include "service/request.h"

#include <nlohmann/json.hpp>

namespace nelvik::service {

namespace {

using json = nlohmann::json;

RequestRead refused(RequestRead r, std::string why) {
  r.problem = Problem{Problem::BadRequest, std::move(why)};
  return r;
}

// The kind is set before any check, so a refused read still says what was asked.
RequestRead readBody(Request::Kind kind, const json& body) {
  RequestRead r;
  r.request.kind = kind;
  if (!body.is_object()) return refused(r, "the payload is not a JSON object in UTF-8");
  Request& q = r.request;
  if (const auto boards = body.find("boards"); boards != body.end()) {
    if (!boards->is_array()) return refused(r, "\"boards\" is a list of board ids");
    // emplace makes boards present even for [], so an empty list stays distinct from a missing
    // one.
    q.boards.emplace();
    for (const json& id : *boards) {
      if (!id.is_string()) return refused(r, "\"boards\" is a list of board ids");
      q.boards->push_back(id.get<std::string>());
    }
  }
  // A reload reads only "boards"; any other field is ignored.
  if (kind == Request::Reload) return r;
  if (kind == Request::Show) {
    const auto script = body.find("script");
    if (script == body.end() || !script->is_string())
      return refused(r, "\"script\" names the script to show");
    q.script = script->get<std::string>();
    return r;
  }
  const auto text = body.find("text");
  if (text == body.end() || !text->is_string()) return refused(r, "\"text\" is the message");
  q.text = text->get<std::string>();
  if (const auto font = body.find("font"); font != body.end()) {
    if (!font->is_string()) return refused(r, "\"font\" names a font file");
    q.font = font->get<std::string>();
  }
  if (const auto s = body.find("seconds"); s != body.end()) {
    // is_number_integer refuses 4.0 and "4". The bounds are compared as long long before the int
    // cast, so a large whole number such as 5000000000 is refused rather than wrapped.
    if (!s->is_number_integer() || s->get<long long>() < kMinMessageSeconds ||
        s->get<long long>() > kMaxMessageSeconds)
      return refused(r, "\"seconds\" is a whole number 1..99");
    q.seconds = int(s->get<long long>());
  }
  if (const auto then = body.find("then"); then != body.end()) {
    if (!then->is_string() || (*then != "return" && *then != "stay"))
      return refused(r, "\"then\" is \"return\" or \"stay\"");
    q.giveBack = *then == "return";
  }
  return r;
}

}  // namespace

RequestRead readRequest(Request::Kind kind, std::string_view bytes) {
  if (bytes.size() > kMaxRequestBytes) {
    RequestRead r;
    r.request.kind = kind;
    return refused(r, "the payload is larger than " + std::to_string(kMaxRequestBytes) + " bytes");
  }
  return readBody(kind, json::parse(bytes, nullptr, false));
}

}  // namespace nelvik::service
