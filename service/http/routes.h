// The API's requests and their answers, apart from the bytes that carry them: the guards (the
// token, the Host and Origin checks) and one plain function per route, from a request read whole
// to its answer. The transport (server.cpp) reads the requests off the network, holds them to
// their limits and writes the answers; nothing here touches a socket.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "service/http/server.h"
#include "service/service.h"

namespace nelvik::service::http {

// A request as read: its path and query decoded, its header's names in lower case.
struct Request {
  std::string method;                          // "GET", "HEAD", "POST" ...
  std::string path;                            // decoded: "/api/scripts/Õhtu"
  std::map<std::string, std::string> params;   // the query's, decoded
  std::map<std::string, std::string> headers;  // by lower-case name; a repeated one joined by ","
  std::string body;
  std::string remoteAddress;         // the client's IP address
  std::vector<std::string> matches;  // the route's pattern's groups, [0] the whole path

  bool has_header(const std::string& name) const;
  std::string get_header_value(const std::string& name) const;  // "" when not given
  bool has_param(const std::string& name) const { return params.count(name) > 0; }
  std::string get_param_value(const std::string& name) const;
};

// An answer: its status, header fields and body; or, `events`, the start of the event stream,
// whose events the transport writes as they come (Routes::boardsEvent).
struct Answer {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string type;  // Content-Type; none when empty
  std::string body;
  bool events = false;
  bool tokenShown = false;  // the request carried the right token (or cookie)

  void set_header(const std::string& name, const std::string& value);
  void set_content(std::string bytes, std::string contentType);
  void set_content(const char* bytes, std::size_t size, std::string contentType);
  void set_redirect(const std::string& location, int code);
};

// A refusal the transport makes itself (too large, too slow, no HTTP): the status and its
// reason as a JSON body, with the headers every answer carries.
Answer refusal(int status, const std::string& reason);

class Routes {
 public:
  Routes(Service& service, const Options& options, bool tls);

  // The request through the guards and to its route: always an answer (404 when none fits).
  Answer handle(Request& req);
  // One answer counted by its status, for /metrics (the transport's refusals too).
  void counted(int status);
  // The event stream's next event: the boards as they are now.
  std::string boardsEvent();
  static constexpr const char* kStillHere = ": still here\n\n";

 private:
  using Handler = std::function<void(const Request&, Answer&)>;
  struct Route {
    std::string method;
    const std::regex* pattern;  // made once (Routes::add)
    Handler handler;
  };
  void Get(const std::string& pattern, Handler h) { add("GET", pattern, std::move(h)); }
  void Post(const std::string& pattern, Handler h) { add("POST", pattern, std::move(h)); }
  void Put(const std::string& pattern, Handler h) { add("PUT", pattern, std::move(h)); }
  void Delete(const std::string& pattern, Handler h) { add("DELETE", pattern, std::move(h)); }
  void add(const std::string& method, const std::string& pattern, Handler h);
  void routes();
  // The guards before every route: true when they answered (refused, or traded the token).
  bool guarded(const Request& req, Answer& res);

  bool hostAllowed(const Request& req) const;
  bool originAllowed(const Request& req) const;
  std::string presented(const Request& req) const;
  enum class Check { Ok, Wrong, Wait };
  Check check(const std::string& address, const std::string& token);

  Service& service;
  Options options;
  bool tls;
  std::vector<Route> table;

  std::mutex guard;  // failures and counts
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point until;  // wrong tokens from here wait until then
  };
  std::map<std::string, Failures> failures;
  std::map<int, std::uint64_t> answered;  // requests by status code
};

}  // namespace nelvik::service::http
