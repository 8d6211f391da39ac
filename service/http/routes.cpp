/*
 * Maps the service's HTTP API onto Service calls and answers in JSON. Routes::handle adds
 * commonHeaders and passes the request through guarded, which checks host, origin and token, and
 * trades a token in the page's address for a cookie. It then runs the first route in table whose
 * method matches and whose regex matches the whole path, and counts every status it answers for
 * /metrics. Handlers read bodies with objectBody, wholeIn and oneLine, which write their own 400
 * answer when they refuse. They turn a Service Problem into a status with failed and statusOf. The
 * wrong-token records and the status counts share the mutex guard.
 */
#include "service/http/routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>

#include "platform/codepage.h"
#include "render/led_font.h"
#include "resources/icon.h"
#include "resources/templates.h"
#include "script/command_line.h"
#include "service/http/web_files.h"

namespace nelvik::service::http {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kCookie = "nelvik_token";

bool sameBytes(const std::string& a, const std::string& b) {
  // Constant time for a given length: every byte is looked at, whatever differs first.
  if (a.size() != b.size()) return false;
  // The XOR of every pair of bytes is ORed together. It is nonzero if any byte differs.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The host name of a Host header or an origin's authority, without the port.
std::string hostName(const std::string& authority) {
  // A bracketed IPv6 host keeps its brackets: "[::1]:8080" gives "[::1]". Without a closing ']',
  // the text is returned unlowered.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t end = authority.find(']');
    return end == std::string::npos ? authority : lower(authority.substr(0, end + 1));
  }
  // "Door:4001" gives "door". Without a colon, the whole authority is lowered.
  return lower(authority.substr(0, authority.find(':')));
}

void answer(Answer& res, int status, const json& body) {
  res.status = status;
  // A name a client sent may be no UTF-8; the answer quoting it still is.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void refuse(Answer& res, int status, const std::string& message) {
  answer(res, status, json{{"error", message}});
}

// Unlisted values of the enum fall through to 500.
int statusOf(Problem::Kind kind) {
  switch (kind) {
    case Problem::None:
      return 200;
    case Problem::BadName:
      return 400;
    case Problem::BadRequest:
      return 400;
    case Problem::NotFound:
      return 404;
    case Problem::NeedsTag:
      return 428;
    case Problem::Stale:
      return 412;
    case Problem::Unencodable:
      return 422;
    case Problem::TooLarge:
      return 413;
    case Problem::Failed:
      return 500;
  }
  return 500;
}

// Returns true after answering, so a handler can write if (failed(...)) return.
bool failed(Answer& res, const Problem& p) {
  if (p.ok()) return false;
  refuse(res, statusOf(p.kind), p.message);
  return true;
}

std::optional<std::string> ifMatch(const Request& req) {
  // An absent header gives nullopt, which keeps it apart from an empty one.
  if (!req.has_header("If-Match")) return std::nullopt;
  return req.get_header_value("If-Match");
}

// A JSON object body, or an answer of 400.
std::optional<json> objectBody(const Request& req, Answer& res) {
  // Parsing runs without exceptions. Bad JSON comes back discarded instead.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refuse(res, 400, "the body is no JSON object");
    return std::nullopt;
  }
  return body;
}

// A whole number field of a body, `fallback` when not given; a number outside low..high is
// refused (no wrapping, no clamping), naming the field.
bool wholeIn(const json& body, const char* field, int low, int high, int fallback, int& out,
             Answer& res) {
  out = fallback;
  // Only an absent field takes the fallback. A null or text value is present but neither number
  // kind, so it is refused.
  if (!body.contains(field)) return true;
  const json& v = body[field];
  bool ok = false;
  // A non-negative JSON integer is stored unsigned and is compared with high only. For example,
  // "seconds": 10000 is refused, and 1.5 matches neither branch and is refused.
  if (v.is_number_unsigned()) {
    ok = v.get<std::uint64_t>() <= static_cast<std::uint64_t>(high);
  } else if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    ok = n >= low && n <= high;
  }
  if (!ok)
    refuse(res, 400,
           "\"" + std::string(field) + "\" is a whole number from " + std::to_string(low) + " to " +
               std::to_string(high));
  else
    out = static_cast<int>(v.get<std::int64_t>());
  return ok;
}

// A text field of one line of a script: a line break in it would make two lines.
bool oneLine(const json& body, const char* field, const char* fallback, std::string& out,
             Answer& res) {
  // value() throws when the field is not a string. handle catches that and answers 400.
  out = body.value(field, fallback);
  // Either CR or LF is refused.
  if (out.find_first_of("\r\n") == std::string::npos) return true;
  refuse(res, 400, "\"" + std::string(field) + "\" is one line: it holds a line break");
  return false;
}

json ticketsJson(const std::vector<Ticket>& jobs) {
  json out = json::array();
  for (const Ticket& t : jobs) {
    json j = {{"board", t.board}, {"job", t.job}, {"waiting", t.waiting}};
    // A replaced job id of 0 is sent as null.
    j["replaced"] = t.replaced ? json(t.replaced) : json(nullptr);
    out.push_back(j);
  }
  return json{{"jobs", out}};
}

// The kinds by the names check gives them ("static text" ...).
std::optional<script::CommandKind> kindNamed(const std::string& name) {
  using K = script::CommandKind;
  // Only these six kinds can be named in a request.
  for (K k : {K::StaticText, K::ExitEffect, K::PresenceEffect, K::RunningText, K::Hold, K::Picture})
    if (script::kindName(k) == name) return k;
  return std::nullopt;
}

std::string utf8(const std::string& cp1257) {
  return platform::cp1257ToUtf8(cp1257);
}

}  // namespace

// The page's address carries the token once: it is traded for a cookie the page's scripts
// cannot read and other sites' pages do not send.
bool Routes::guarded(const Request& req, Answer& res) {
  // The comma operator sends the refusal and then returns true, meaning the request has been
  // answered.
  if (!hostAllowed(req))
    return refuse(res, 403, "this service answers to its own address only"), true;
  if (!originAllowed(req))
    return refuse(res, 403, "a change from another site's page is refused"), true;
  // Health needs no token, but it still passes the host and origin checks above.
  if (req.path == "/api/health") return false;
  std::string token = presented(req);
  // Only the root page with ?token= trades its token. Elsewhere a query token is not looked at.
  const bool traded = req.path == "/" && req.has_param("token");
  if (traded) token = req.get_param_value("token");
  // Ok goes on. Wait and Wrong answer and stop here.
  switch (check(req.remoteAddress, token)) {
    case Check::Ok:
      res.tokenShown = true;
      break;
    case Check::Wait:
      // The header always says 60, whatever the address's actual wait.
      res.set_header("Retry-After", "60");
      return refuse(res, 429, "too many wrong tokens from this address: try again later"), true;
    case Check::Wrong:
      res.set_header("WWW-Authenticate", "Bearer");
      return refuse(res, 401, "the token is missing or wrong"), true;
  }
  if (traded) {
    // Over HTTPS the cookie never goes over plain HTTP.
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + token +
                                     "; HttpOnly; SameSite=Strict; Path=/" +
                                     (tls ? "; Secure" : ""));
    // Redirecting to "/" takes the token out of the address bar once the cookie is set.
    res.set_redirect("/", 303);
    return true;
  }
  return false;
}

void Routes::routes() {
  Get("/api/health", [](const Request&, Answer& res) {
    answer(res, 200, json{{"ok", true}, {"version", resources::kVersion}});
  });
  // The page and its files, built into the program.
  for (const WebFile& f : webFiles()) {
    // index.html is served at "/", and every other file at its own path.
    const std::string path = f.path == std::string("index.html") ? "/" : "/" + std::string(f.path);
    Get(path, [&f](const Request&, Answer& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
      res.set_header("X-Frame-Options", "DENY");
      res.set_content(reinterpret_cast<const char*>(f.bytes), f.size, f.type);
    });
  }
  // The program's icon, for the browser's tab.
  Get("/favicon.ico", [](const Request&, Answer& res) {
    // The icon is built on the first request and kept for later ones.
    static const std::vector<std::uint8_t> icon = resources::iconFile();
    res.set_content(reinterpret_cast<const char*>(icon.data()), icon.size(), "image/x-icon");
  });
  // The stream's events come from the transport (boardsEvent), at most ten a second, and a
  // comment every 15 s keeps proxies from closing it.
  Get("/api/events", [](const Request&, Answer& res) {
    res.set_header("X-Accel-Buffering", "no");
    res.status = 200;
    res.type = "text/event-stream";
    res.events = true;
  });
  Get("/metrics", [this](const Request&, Answer& res) {
    std::string out;
    const auto family = [&out](const char* name, const char* type, const char* help) {
      out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    const std::map<std::string, BoardCounts> counts = service.counts();
    const auto perBoard = [&](const char* name, const char* type, const char* help, auto value) {
      family(name, type, help);
      // counts is a std::map, so board lines come out sorted by id.
      for (const auto& [id, c] : counts)
        out += std::string(name) + "{board=\"" + id + "\"} " + value(c) + "\n";
    };
    const auto whole = [](std::uint64_t n) { return std::to_string(n); };
    perBoard("nelvik_uploads_started_total", "counter", "Uploads begun, by board",
             [&](const BoardCounts& c) { return whole(c.started); });
    perBoard("nelvik_uploads_done_total", "counter", "Uploads that sent every block",
             [&](const BoardCounts& c) { return whole(c.done); });
    perBoard("nelvik_uploads_failed_total", "counter", "Uploads that failed or were cut",
             [&](const BoardCounts& c) { return whole(c.failed); });
    perBoard("nelvik_upload_bytes_sent_total", "counter", "Stream bytes sent to the board",
             [&](const BoardCounts& c) { return whole(c.bytesSent); });
    perBoard("nelvik_upload_seconds_total", "counter", "Seconds spent uploading",
             [](const BoardCounts& c) { return std::to_string(c.seconds); });
    family("nelvik_http_requests_total", "counter", "HTTP requests answered, by status code");
    {
      // answered is read under the same mutex that counted writes it under.
      std::lock_guard lock(guard);
      for (const auto& [code, n] : answered)
        out += "nelvik_http_requests_total{code=\"" + std::to_string(code) + "\"} " +
               std::to_string(n) + "\n";
    }
    res.set_content(out, "text/plain; version=0.0.4; charset=utf-8");
  });
  Get("/api/fonts", [](const Request&, Answer& res) {
    json names = json::array();
    for (const std::string& f : render::listFonts(".")) names.push_back(utf8(f));
    answer(res, 200, json{{"fonts", names}});
  });
  // A line from a panel's fields, as the editor's "Lisa" writes it; and back.
  Post("/api/line", [](const Request& req, Answer& res) {
    const auto body = objectBody(req, res);
    if (!body) return;
    const auto kind = kindNamed(body->value("kind", ""));
    if (!kind) return refuse(res, 400, "\"kind\" is one of the kinds check names");
    script::DisplayCommand c;
    c.kind = *kind;
    std::string text, font;
    // The text defaults to one space and the font to empty.
    if (!oneLine(*body, "text", " ", text, res) || !oneLine(*body, "font", "", font, res)) return;
    if (!wholeIn(*body, "seconds", 0, 9999, 0, c.seconds, res) ||
        !wholeIn(*body, "effect", 0, c.kind == script::CommandKind::PresenceEffect ? 1 : 6, 0,
                 c.effect, res))
      return;
    bool lossless = true;
    // Both conversions clear the same flag, so a loss in either one refuses the line.
    c.text = platform::utf8ToCp1257(text, &lossless);
    c.fontFile = platform::utf8ToCp1257(font, &lossless);
    if (!lossless) return refuse(res, 422, "a character code page 1257 has no place for");
    // An empty text becomes one space, so the line always has a text field.
    if (c.text.empty()) c.text = " ";
    c.flag = body->value("flag", false);
    // A picture line carries no font.
    if (c.kind == script::CommandKind::Picture) c.fontFile.clear();
    answer(res, 200, json{{"line", utf8(script::formatCommandLine(c))}});
  });
  Post("/api/parse", [](const Request& req, Answer& res) {
    const auto body = objectBody(req, res);
    if (!body) return;
    // Checked before get, so a missing or non-text line is refused here, not by an exception.
    if (!body->contains("line") || !(*body)["line"].is_string())
      return refuse(res, 400, "\"line\" is a line of a script");
    const auto c =
        script::parseCommandLine(platform::utf8ToCp1257((*body)["line"].get<std::string>()));
    // A line that does not parse is still a 200 answer, with the kind "no kind".
    if (!c) return answer(res, 200, json{{"kind", "no kind"}});
    answer(res, 200,
           json{{"kind", std::string(script::kindName(c->kind))},
                {"text", utf8(c->text)},
                {"seconds", c->seconds},
                {"effect", c->effect},
                {"flag", c->flag},
                {"font", utf8(c->fontFile)}});
  });
  Post("/api/frames", [this](const Request& req, Answer& res) {
    const Picture p = service.frames(req.body);
    if (failed(res, p.problem)) return;
    res.set_content(p.bytes, "application/octet-stream");
  });
  // Registered before the general script GET. Routes match in table order, and "(.+)" would also
  // take "x/preview.gif".
  Get("/api/scripts/(.+)/preview\\.gif", [this](const Request& req, Answer& res) {
    const Picture p = service.previewGif(req.matches[1]);
    if (failed(res, p.problem)) return;
    res.set_header("ETag", p.tag);
    res.set_content(p.bytes, "image/gif");
  });
  Get("/api/boards", [this](const Request&, Answer& res) {
    json list = json::array();
    for (const BoardState& b : service.boards()) list.push_back(toJson(b));
    answer(res, 200, json{{"boards", list}});
  });
  Get("/api/schedule", [this](const Request&, Answer& res) {
    const ScheduleView v = service.schedule();
    json boards = json::array();
    for (const BoardSchedule& b : v.boards)
      boards.push_back(json{{"id", b.id},
                            {"rule", b.rule},
                            {"script", b.script},
                            {"next", b.next},
                            {"nextScript", b.nextScript},
                            {"byHand", b.byHand}});
    answer(res, 200,
           json{{"now", v.now}, {"boards", boards}, {"clock", v.clocks}, {"problems", v.problems}});
  });
  Get("/api/scripts", [this](const Request&, Answer& res) {
    answer(res, 200, json{{"scripts", service.scripts()}});
  });
  Get("/api/scripts/(.+)", [this](const Request& req, Answer& res) {
    const ScriptRead r = service.readScript(req.matches[1]);
    if (failed(res, r.problem)) return;
    res.set_header("ETag", r.tag);
    res.set_content(r.utf8, "text/plain; charset=utf-8");
  });
  Put("/api/scripts/(.+)", [this](const Request& req, Answer& res) {
    const ScriptSaved r = service.saveScript(req.matches[1], req.body, ifMatch(req));
    if (failed(res, r.problem)) return;
    res.set_header("ETag", r.tag);
    // 201 when the save made a new script, 200 when it replaced one.
    answer(res, r.created ? 201 : 200, json{{"etag", r.tag}, {"kinds", r.kinds}});
  });
  Delete("/api/scripts/(.+)", [this](const Request& req, Answer& res) {
    if (failed(res, service.deleteScript(req.matches[1], ifMatch(req)))) return;
    res.status = 204;
  });
  // Shows and messages are read by the service's one reader of a request, as over MQTT.
  const auto ask = [this](service::Request::Kind kind, const Request& req, Answer& res,
                          const std::string& board) {
    RequestRead read = readRequest(kind, req.body);
    if (failed(res, read.problem)) return;
    // A board named in the path replaces any boards the body lists.
    if (!board.empty()) read.request.boards = std::vector<std::string>{board};
    const Queued q = service.request(read.request);
    if (failed(res, q.problem)) return;
    // 202: the jobs are queued, not done.
    answer(res, 202, ticketsJson(q.jobs));
  };
  Post("/api/boards/([^/]+)/show", [ask](const Request& req, Answer& res) {
    ask(service::Request::Show, req, res, req.matches[1]);
  });
  Post("/api/show",
       [ask](const Request& req, Answer& res) { ask(service::Request::Show, req, res, ""); });
  Post("/api/message",
       [ask](const Request& req, Answer& res) { ask(service::Request::Message, req, res, ""); });
  Delete("/api/boards/([^/]+)/job", [this](const Request& req, Answer& res) {
    std::uint64_t dropped = 0;
    if (failed(res, service.dropWaiting(req.matches[1], dropped))) return;
    // Nothing dropped is sent as null.
    answer(res, 200, json{{"dropped", dropped ? json(dropped) : json(nullptr)}});
  });
  // At most 18 digits, so stoull cannot overflow.
  Get("/api/jobs/([0-9]{1,18})", [this](const Request& req, Answer& res) {
    const std::string state = service.jobState(std::stoull(req.matches[1]));
    if (state.empty()) return refuse(res, 404, "no such job");
    answer(res, 200, json{{"job", std::stoull(req.matches[1])}, {"state", state}});
  });
}

bool Request::has_header(const std::string& name) const {
  // The header map is keyed by lower-case names, so the lookup lowers the name first.
  return headers.count(lower(name)) > 0;
}

std::string Request::get_header_value(const std::string& name) const {
  const auto at = headers.find(lower(name));
  return at == headers.end() ? std::string() : at->second;
}

std::string Request::get_param_value(const std::string& name) const {
  // Parameter names are matched exactly, with case counting.
  const auto at = params.find(name);
  return at == params.end() ? std::string() : at->second;
}

void Answer::set_header(const std::string& name, const std::string& value) {
  // A header with exactly this name is replaced. Otherwise the header is appended.
  for (auto& [n, v] : headers)
    if (n == name) return void(v = value);
  headers.emplace_back(name, value);
}

void Answer::set_content(std::string bytes, std::string contentType) {
  body = std::move(bytes);
  type = std::move(contentType);
}

void Answer::set_content(const char* bytes, std::size_t size, std::string contentType) {
  set_content(std::string(bytes, size), std::move(contentType));
}

void Answer::set_redirect(const std::string& location, int code) {
  set_header("Location", location);
  status = code;
}

namespace {

// What every answer carries.
void commonHeaders(Answer& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
}

}  // namespace

// Builds an answer for a refusal made outside the routes, still carrying the common headers.
Answer refusal(int status, const std::string& reason) {
  Answer res;
  commonHeaders(res);
  refuse(res, status, reason);
  return res;
}

Routes::Routes(Service& s, const Options& o, bool t) : service(s), options(o), tls(t) {
  routes();
}

void Routes::add(const std::string& method, const std::string& pattern, Handler h) {
  // Each pattern made once for the program, however many servers (the fuzz target makes one
  // for every input).
  static std::mutex made;
  // std::map nodes never move, so the regex pointers that routes keep stay valid as more patterns
  // are added.
  static std::map<std::string, std::regex> patterns;
  std::lock_guard lock(made);
  auto at = patterns.find(pattern);
  if (at == patterns.end()) at = patterns.emplace(pattern, std::regex(pattern)).first;
  table.push_back(Route{method, &at->second, std::move(h)});
}

Answer Routes::handle(Request& req) {
  Answer res;
  commonHeaders(res);
  try {
    if (!guarded(req, res)) {
      // A HEAD is answered as its GET (the transport leaves the body out).
      const std::string method = req.method == "HEAD" ? "GET" : req.method;
      const Route* found = nullptr;
      std::smatch m;
      // The first route whose method and whole-path regex match wins, so registration order
      // decides overlaps.
      for (const Route& r : table)
        if (r.method == method && std::regex_match(req.path, m, *r.pattern)) {
          found = &r;
          break;
        }
      if (!found) {
        refuse(res, 404, "no such page or call");
      } else {
        // Handlers read their captures from req.matches, with [1] as the first group.
        req.matches.assign(m.begin(), m.end());
        // Set before the handler, so a handler that only sets content answers 200.
        res.status = 200;
        found->handler(req, res);
      }
    }
  } catch (const json::exception&) {
    // The body is cleared so that no part of a half-made answer goes out with the refusal. A JSON
    // type error from a handler, such as a string field sent as a number, becomes a 400.
    res.body.clear();
    refuse(res, 400, "a value of the wrong kind in the body");
  } catch (...) {
    res.body.clear();
    refuse(res, 500, "the request could not be answered");
  }
  // Every answer is counted, refusals and errors included.
  counted(res.status);
  return res;
}

void Routes::counted(int status) {
  std::lock_guard lock(guard);
  ++answered[status];
}

std::string Routes::boardsEvent() {
  json list = json::array();
  for (const BoardState& b : service.boards()) list.push_back(toJson(b));
  // One server-sent event: an event line, a data line, and a blank line that ends it. Replace mode
  // keeps names that are not UTF-8 from throwing.
  return "event: boards\ndata: " +
         json{{"boards", list}}.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

bool Routes::hostAllowed(const Request& req) const {
  if (!req.has_header("Host")) return false;
  const std::string name = hostName(req.get_header_value("Host"));
  const std::string listen = lower(options.host);
  // Accepts localhost, the listen host, or the listen host in brackets. A Host of "[::1]:8080"
  // matches a listen host of "::1".
  if (name == "localhost" || name == listen || name == "[" + listen + "]") return true;
  return std::any_of(options.allowHosts.begin(), options.allowHosts.end(),
                     [&](const std::string& h) { return lower(h) == name; });
}

// A state-changing request from a page of another site is refused; requests without an Origin
// (programs, not browsers) are not.
bool Routes::originAllowed(const Request& req) const {
  if (req.method == "GET" || req.method == "HEAD") return true;
  // A browser that marks the request cross-site is refused even without an Origin header.
  if (lower(req.get_header_value("Sec-Fetch-Site")) == "cross-site") return false;
  if (!req.has_header("Origin")) return true;
  const std::string origin = lower(req.get_header_value("Origin"));
  const std::string host = lower(req.get_header_value("Host"));
  return origin == "http://" + host || origin == "https://" + host;
}

std::string Routes::presented(const Request& req) const {
  const std::string auth = req.get_header_value("Authorization");
  // A bearer header is used first. Its "Bearer " prefix must match with case.
  if (auth.rfind("Bearer ", 0) == 0) return auth.substr(7);
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = std::string(kCookie) + "=";
  for (std::size_t at = 0; at < cookies.size();) {
    std::size_t end = cookies.find(';', at);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(at, end - at);
    // Leading spaces are dropped from each part, so "a=1; nelvik_token=x" gives "x".
    part.erase(0, part.find_first_not_of(' '));
    if (part.rfind(key, 0) == 0) return part.substr(key.size());
    at = end + 1;
  }
  return {};
}

// Whether `token` is the service's. The right token always is, whatever else came from its
// address (behind a tunnel or a proxy every user shares one). Wrong ones from one address make
// that address's next wrong tries wait: a second after the fifth, doubling to a minute, during
// which they are refused without a look. A request without a token is no try (a page opened
// without it, a reload): it neither counts nor waits.
Routes::Check Routes::check(const std::string& address, const std::string& token) {
  // An empty token is Wrong, but it is neither counted nor made to wait.
  if (token.empty()) return Check::Wrong;
  // The right token is accepted before any lookup, so an address that is waiting still gets in
  // with it.
  if (sameBytes(token, options.token)) return Check::Ok;
  std::lock_guard lock(guard);
  Failures& f = failures[address];
  const auto now = Clock::now();
  // While an address waits, its wrong tries are refused without being counted.
  if (f.until > now) return Check::Wait;
  ++f.count;
  if (f.count >= 5)
    f.until = now + std::chrono::seconds(std::min(60, 1 << std::min(f.count - 5, 6)));
  // Past 10000 addresses, every record is dropped, waits included.
  if (failures.size() > 10000) failures.clear();  // bounded, whoever knocks
  return Check::Wrong;
}

}  // namespace nelvik::service::http
