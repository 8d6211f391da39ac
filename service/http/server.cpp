#include "service/http/server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>

#include "platform/codepage.h"
#include "platform/host_port.h"
#include "platform/net.h"
#include "render/led_font.h"
#include "resources/templates.h"
#include "script/command_line.h"
#include "service/http/web_files.h"

namespace nelvik::service::http {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Threads that answer: each connection holds one while it is open, so there are enough for a
// hundred idle or half-open connections, the pages' event streams and the requests besides.
constexpr std::size_t kThreads = 256;
constexpr std::size_t kMaxBody = 1024 * 1024;
constexpr int kReadSeconds = 5;  // a client that sends nothing for this long is dropped
// The time a client has for the whole of one request, its header and its body, from its first
// byte: a client that sends a byte now and then, each within kReadSeconds, is dropped then.
constexpr std::chrono::seconds kRequestTime{10};
constexpr const char* kCookie = "nelvik_token";

bool sameBytes(const std::string& a, const std::string& b) {
  // Constant time for a given length: every byte is looked at, whatever differs first.
  if (a.size() != b.size()) return false;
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
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t end = authority.find(']');
    return end == std::string::npos ? authority : lower(authority.substr(0, end + 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // A name a client sent may be no UTF-8; the answer quoting it still is.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  answer(res, status, json{{"error", message}});
}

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

bool failed(httplib::Response& res, const Problem& p) {
  if (p.ok()) return false;
  refuse(res, statusOf(p.kind), p.message);
  return true;
}

std::optional<std::string> ifMatch(const httplib::Request& req) {
  if (!req.has_header("If-Match")) return std::nullopt;
  return req.get_header_value("If-Match");
}

// A JSON object body, or an answer of 400.
std::optional<json> objectBody(const httplib::Request& req, httplib::Response& res) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refuse(res, 400, "the body is no JSON object");
    return std::nullopt;
  }
  return body;
}

json ticketsJson(const std::vector<Ticket>& jobs) {
  json out = json::array();
  for (const Ticket& t : jobs) {
    json j = {{"board", t.board}, {"job", t.job}, {"waiting", t.waiting}};
    j["replaced"] = t.replaced ? json(t.replaced) : json(nullptr);
    out.push_back(j);
  }
  return json{{"jobs", out}};
}

// The kinds by the names check gives them ("static text" ...).
std::optional<script::CommandKind> kindNamed(const std::string& name) {
  using K = script::CommandKind;
  for (K k : {K::StaticText, K::ExitEffect, K::PresenceEffect, K::RunningText, K::Hold, K::Picture})
    if (script::kindName(k) == name) return k;
  return std::nullopt;
}

std::string utf8(const std::string& cp1257) {
  return platform::cp1257ToUtf8(cp1257);
}

// One connection's bytes as httplib reads and writes them, for the keep-alive loop below.
class Connection : public httplib::Stream {
 public:
  // Waits up to `wait` for the first byte of the next request: false when none came (or the
  // connection ended).
  virtual bool nextRequest(std::chrono::milliseconds wait) = 0;
  // A read was refused (the client too slow) or failed: the connection ends after its answer.
  bool broken() const { return broken_; }

 protected:
  bool broken_ = false;
};

// A socket the server accepted, with the limits on its waits: each read waits at most the read
// timeout, and all of a request's reads together at most kRequestTime from its first byte.
class OnSocket : public Connection {
 public:
  OnSocket(platform::NetSocket socket, std::chrono::milliseconds readWait,
           std::chrono::milliseconds writeWait)
      : socket_(socket), readWait_(readWait), writeWait_(writeWait) {}

  bool is_writable() const override {
    if (platform::netSocketWait(socket_, true, writeWait_) <= 0) return false;
    // Still open: nothing to read, or bytes (not its end) waiting.
    char byte;
    return platform::netSocketWait(socket_, false, std::chrono::milliseconds(0)) == 0 ||
           platform::netSocketReceive(socket_, &byte, 1, true) > 0;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::netSocketAddress(socket_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::netSocketAddress(socket_, false, ip, port);
  }
  ::socket_t socket() const override { return static_cast<::socket_t>(socket_); }

 protected:
  // Whether something came within `wait`; if so, a request begins and its time runs.
  bool requestBegins(std::chrono::milliseconds wait) {
    if (platform::netSocketWait(socket_, false, wait) <= 0) return false;
    deadline_ = Clock::now() + kRequestTime;
    return true;
  }
  // How long a read may wait now: zero once the request's time is up.
  std::chrono::milliseconds readWait() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), readWait_);
  }

  platform::NetSocket socket_;
  std::chrono::milliseconds readWait_, writeWait_;
  Clock::time_point deadline_ = Clock::now() + kRequestTime;  // the TLS handshake's too
};

// A plain connection. Reads are buffered: the request's header is read a byte at a time.
class SocketConnection final : public OnSocket {
 public:
  using OnSocket::OnSocket;

  bool nextRequest(std::chrono::milliseconds wait) override {
    if (buffered_ == 0) return requestBegins(wait);
    deadline_ = Clock::now() + kRequestTime;
    return true;
  }
  bool is_readable() const override { return buffered_ > 0 || waitToRead() > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (buffered_ == 0) {
      if (waitToRead() <= 0) return broken_ = true, -1;
      const long got = platform::netSocketReceive(socket_, buffer_, sizeof buffer_);
      if (got < 0) broken_ = true;
      if (got <= 0) return got;
      from_ = 0;
      buffered_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, buffered_);
    std::copy_n(buffer_ + from_, n, ptr);
    from_ += n;
    buffered_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return platform::netSocketSend(socket_, ptr, size);
  }

 private:
  int waitToRead() const {
    const auto wait = readWait();
    return wait.count() > 0 ? platform::netSocketWait(socket_, false, wait) : 0;
  }

  char buffer_[4096];
  std::size_t from_ = 0, buffered_ = 0;
};

// Requests given as bytes, as if one client had sent them over one connection; the answers
// are kept.
class MemoryConnection final : public Connection {
 public:
  explicit MemoryConnection(std::string_view bytes) : bytes_(bytes) {}

  bool nextRequest(std::chrono::milliseconds) override { return !bytes_.empty(); }
  bool is_readable() const override { return !bytes_.empty(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), n, ptr);
    bytes_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    written_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8780;
  }
  ::socket_t socket() const override { return INVALID_SOCKET; }

  const std::string& written() const { return written_; }

 private:
  std::string_view bytes_;
  std::string written_;
};

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// A TLS connection over a socket the server accepted, the socket made non-blocking (by
// OpenSSL's own call) so that no read or write of a record waits past its limits: the
// handshake and each request within kRequestTime, each wait within the read or write timeout.
class TlsConnection final : public OnSocket {
 public:
  TlsConnection(SSL* ssl, platform::NetSocket socket, std::chrono::milliseconds readWait,
                std::chrono::milliseconds writeWait)
      : OnSocket(socket, readWait, writeWait), ssl_(ssl) {}

  bool handshake() {
    for (;;) {
      const int r = SSL_accept(ssl_);
      if (r == 1) return true;
      if (!waitFor(SSL_get_error(ssl_, r))) return false;
    }
  }

  bool nextRequest(std::chrono::milliseconds wait) override {
    if (SSL_pending(ssl_) == 0) return requestBegins(wait);
    deadline_ = Clock::now() + kRequestTime;
    return true;
  }
  bool is_readable() const override {
    return SSL_pending(ssl_) > 0 || platform::netSocketWait(socket_, false, readWait()) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    const int want = static_cast<int>(std::min<size_t>(size, 1 << 30));
    for (;;) {
      const int r = SSL_read(ssl_, ptr, want);
      if (r > 0) return r;
      const int error = SSL_get_error(ssl_, r);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (!waitFor(error)) return broken_ = true, -1;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    const int give = static_cast<int>(std::min<size_t>(size, 1 << 30));
    for (;;) {
      const int r = SSL_write(ssl_, ptr, give);
      if (r > 0) return r;
      if (!waitFor(SSL_get_error(ssl_, r), true)) return broken_ = true, -1;
    }
  }

 private:
  // After an SSL call that could not go on: waits for what it needs, as long as a read may
  // (or, `writing`, the write timeout). False: the connection ends.
  bool waitFor(int error, bool writing = false) {
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    const std::chrono::milliseconds wait = writing ? writeWait_ : readWait();
    return wait.count() > 0 &&
           platform::netSocketWait(socket_, error == SSL_ERROR_WANT_WRITE, wait) > 0;
  }

  SSL* ssl_;
};
#endif

std::chrono::milliseconds timeout(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::microseconds(microseconds));
}

// httplib's server (plain, or HTTPS) with the loop over a connection's requests our own: a
// request must arrive whole within kRequestTime (httplib's own loop times each read alone),
// and an idle connection waits for its next request without waking. The rest (the keep-alive
// timeout and count, the read and write timeouts) is as httplib's settings say.
template <class Base>
class Guarded final : public Base {
 public:
  using Base::Base;

  // Once bound: the library listens with a queue of 5, too short for a burst of clients.
  bool listenDeep() {
    return platform::netSocketListenDeep(static_cast<platform::NetSocket>(this->svr_sock_.load()));
  }

  std::string answerBytes(std::string_view bytes) {
    MemoryConnection c(bytes);
    serve(c, false, nullptr);
    return c.written();
  }

 private:
  bool process_and_close_socket(::socket_t sock) override {
    const auto handle = static_cast<platform::NetSocket>(sock);
    const auto readWait = timeout(this->read_timeout_sec_, this->read_timeout_usec_);
    const auto writeWait = timeout(this->write_timeout_sec_, this->write_timeout_usec_);
    bool ok = false;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
      if (SSL* ssl = SSL_new(this->ssl_context())) {
        BIO_socket_nbio(static_cast<int>(sock), 1);
        BIO* bio = BIO_new_socket(static_cast<int>(sock), BIO_NOCLOSE);
        SSL_set_bio(ssl, bio, bio);
        {
          TlsConnection c(ssl, handle, readWait, writeWait);
          ok = c.handshake() && serve(c, true, [ssl](httplib::Request& req) { req.ssl = ssl; }) &&
               !c.broken();
        }
        if (ok) SSL_shutdown(ssl);  // a connection that failed gets no goodbye
        SSL_free(ssl);
      }
    } else
#endif
    {
      SocketConnection c(handle, readWait, writeWait);
      ok = serve(c, true, nullptr);
    }
    platform::netSocketClose(handle);
    return ok;
  }

  // The keep-alive loop: requests one after another until the client closes, is too slow, asks
  // to close or has made the most requests a connection may, or (`listening`) the server stops.
  bool serve(Connection& c, bool listening, const std::function<void(httplib::Request&)>& setup) {
    bool ok = false;
    const auto stopped = [&] { return listening && this->svr_sock_ == INVALID_SOCKET; };
    const auto idle = std::chrono::seconds(this->keep_alive_timeout_sec_);
    for (std::size_t left = this->keep_alive_max_count_; left > 0; --left) {
      // Waited for in slices, so that stop() does not wait for the idle connections.
      bool arrived = false;
      for (auto waited = std::chrono::milliseconds(0); !arrived && waited < idle;
           waited += kIdleSlice) {
        if (stopped()) return ok;
        arrived = c.nextRequest(std::min<std::chrono::milliseconds>(kIdleSlice, idle - waited));
      }
      if (!arrived || stopped()) break;
      bool closed = false;
      ok = this->process_request(c, left == 1, closed, setup);
      if (!ok || closed || c.broken()) break;
    }
    return ok;
  }

  static constexpr std::chrono::milliseconds kIdleSlice{500};
};

using GuardedServer = Guarded<httplib::Server>;

}  // namespace

bool readListen(const std::string& text, std::string& host, int& port) {
  // Port 0: the system picks a free one.
  const platform::HostPort read = platform::readHostPort(text);
  if (read.error != platform::HostPortError::None) return false;
  host = std::string(read.host);
  if (read.number >= 0) port = read.number;
  return true;
}

struct Server::State {
  Service& service;
  Options options;
  std::unique_ptr<httplib::Server> server;
  GuardedServer* plain = nullptr;    // the server when it is not HTTPS
  std::function<bool()> listenDeep;  // the server's, whichever kind it is
  bool tls = false;
  int port = 0;

  std::mutex guard;  // failures and counts
  struct Failures {
    int count = 0;
    Clock::time_point until;  // no token is looked at from this address before then
  };
  std::map<std::string, Failures> failures;
  std::map<int, std::uint64_t> answered;  // requests by status code

  State(Service& s, Options o) : service(s), options(std::move(o)) {
    tls = !options.tlsCert.empty();
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if (tls) {
      auto secure = std::make_unique<Guarded<httplib::SSLServer>>(options.tlsCert.c_str(),
                                                                  options.tlsKey.c_str());
      listenDeep = [s = secure.get()] { return s->listenDeep(); };
      server = std::move(secure);
    } else
#endif
    {
      auto open = std::make_unique<GuardedServer>();
      listenDeep = [s = open.get()] { return s->listenDeep(); };
      server = std::move(open);
    }
    plain = dynamic_cast<GuardedServer*>(server.get());
  }

  bool hostAllowed(const httplib::Request& req) const {
    if (!req.has_header("Host")) return false;
    const std::string name = hostName(req.get_header_value("Host"));
    const std::string listen = lower(options.host);
    if (name == "localhost" || name == listen || name == "[" + listen + "]") return true;
    return std::any_of(options.allowHosts.begin(), options.allowHosts.end(),
                       [&](const std::string& h) { return lower(h) == name; });
  }

  // A state-changing request from a page of another site is refused; requests without an
  // Origin (programs, not browsers) are not.
  bool originAllowed(const httplib::Request& req) const {
    if (req.method == "GET" || req.method == "HEAD") return true;
    if (lower(req.get_header_value("Sec-Fetch-Site")) == "cross-site") return false;
    if (!req.has_header("Origin")) return true;
    const std::string origin = lower(req.get_header_value("Origin"));
    const std::string host = lower(req.get_header_value("Host"));
    return origin == "http://" + host || origin == "https://" + host;
  }

  std::string presented(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0) return auth.substr(7);
    const std::string cookies = req.get_header_value("Cookie");
    const std::string key = std::string(kCookie) + "=";
    for (std::size_t at = 0; at < cookies.size();) {
      std::size_t end = cookies.find(';', at);
      if (end == std::string::npos) end = cookies.size();
      std::string part = cookies.substr(at, end - at);
      part.erase(0, part.find_first_not_of(' '));
      if (part.rfind(key, 0) == 0) return part.substr(key.size());
      at = end + 1;
    }
    return {};
  }

  // Whether `token` is the service's. Failures from one address make it wait before its next
  // try is looked at: a second after the fifth, doubling to a minute. A request without a
  // token is no try (a page opened without it, a reload): it neither counts nor waits, so it
  // cannot keep the right token out.
  enum class Check { Ok, Wrong, Wait };
  Check check(const std::string& address, const std::string& token) {
    if (token.empty()) return Check::Wrong;
    std::lock_guard lock(guard);
    Failures& f = failures[address];
    const auto now = Clock::now();
    if (f.until > now) return Check::Wait;
    if (sameBytes(token, options.token)) {
      failures.erase(address);
      return Check::Ok;
    }
    ++f.count;
    if (f.count >= 5)
      f.until = now + std::chrono::seconds(std::min(60, 1 << std::min(f.count - 5, 6)));
    if (failures.size() > 10000) failures.clear();  // bounded, whoever knocks
    return Check::Wrong;
  }

  void routes();
};

Server::Server(Service& service, Options options)
    : state_(std::make_unique<State>(service, std::move(options))) {
  State& s = *state_;
  s.server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  s.server->set_read_timeout(kReadSeconds, 0);
  s.server->set_write_timeout(kReadSeconds, 0);
  s.server->set_keep_alive_timeout(kReadSeconds);
  s.server->set_keep_alive_max_count(1000);
  s.server->set_payload_max_length(kMaxBody);
  // An answer's header and body go out as they are written: with Nagle's rule the body would
  // wait for the client's delayed acknowledgement, 40 ms on every keep-alive request.
  s.server->set_tcp_nodelay(true);
  s.server->set_logger([&s](const httplib::Request&, const httplib::Response& res) {
    std::lock_guard lock(s.guard);
    ++s.answered[res.status];
  });
  s.server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (const json::exception&) {
          refuse(res, 400, "a value of the wrong kind in the body");
        } catch (...) {
          refuse(res, 500, "the request could not be answered");
        }
      });
  s.routes();
}

Server::~Server() = default;

void Server::State::routes() {
  server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    if (!hostAllowed(req))
      return refuse(res, 403, "this service answers to its own address only"),
             httplib::Server::HandlerResponse::Handled;
    if (!originAllowed(req))
      return refuse(res, 403, "a change from another site's page is refused"),
             httplib::Server::HandlerResponse::Handled;
    if (req.path == "/api/health") return httplib::Server::HandlerResponse::Unhandled;
    // The page's address carries the token once: it is traded for a cookie the page's
    // scripts cannot read and other sites' pages do not send.
    std::string token = presented(req);
    const bool traded = req.path == "/" && req.has_param("token");
    if (traded) token = req.get_param_value("token");
    switch (check(req.remote_addr, token)) {
      case Check::Ok:
        break;
      case Check::Wait:
        res.set_header("Retry-After", "60");
        return refuse(res, 429, "too many wrong tokens from this address: try again later"),
               httplib::Server::HandlerResponse::Handled;
      case Check::Wrong:
        res.set_header("WWW-Authenticate", "Bearer");
        return refuse(res, 401, "the token is missing or wrong"),
               httplib::Server::HandlerResponse::Handled;
    }
    if (traded) {
      // Over HTTPS the cookie never goes over plain HTTP.
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + token +
                                       "; HttpOnly; SameSite=Strict; Path=/" +
                                       (tls ? "; Secure" : ""));
      res.set_redirect("/", 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server->Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, json{{"ok", true}, {"version", resources::kVersion}});
  });
  // The page and its files, built into the program.
  for (const WebFile& f : webFiles()) {
    const std::string path = f.path == std::string("index.html") ? "/" : "/" + std::string(f.path);
    server->Get(path, [&f](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
      res.set_header("X-Frame-Options", "DENY");
      res.set_content(reinterpret_cast<const char*>(f.bytes), f.size, f.type);
    });
  }
  server->Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream", [this, seen = std::uint64_t(-1), last = Clock::time_point()](
                                 std::size_t, httplib::DataSink& sink) mutable {
          // At most ten events a second; a comment every 15 s keeps proxies from closing.
          std::this_thread::sleep_until(last + std::chrono::milliseconds(100));
          if (service.stopping()) return false;
          const std::uint64_t now =
              seen == std::uint64_t(-1)
                  ? service.changes()
                  : service.waitForChange(seen, Clock::now() + std::chrono::seconds(15));
          if (service.stopping()) return false;
          std::string event;
          if (now == seen) {
            event = ": still here\n\n";
          } else {
            json list = json::array();
            for (const BoardState& b : service.boards()) list.push_back(toJson(b));
            event = "event: boards\ndata: " +
                    json{{"boards", list}}.dump(-1, ' ', false, json::error_handler_t::replace) +
                    "\n\n";
            seen = now;
            last = Clock::now();
          }
          return sink.write(event.data(), event.size());
        });
  });
  server->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    std::string out;
    const auto family = [&out](const char* name, const char* type, const char* help) {
      out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    const std::map<std::string, BoardCounts> counts = service.counts();
    const auto perBoard = [&](const char* name, const char* type, const char* help, auto value) {
      family(name, type, help);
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
      std::lock_guard lock(guard);
      for (const auto& [code, n] : answered)
        out += "nelvik_http_requests_total{code=\"" + std::to_string(code) + "\"} " +
               std::to_string(n) + "\n";
    }
    res.set_content(out, "text/plain; version=0.0.4; charset=utf-8");
  });
  server->Get("/api/fonts", [](const httplib::Request&, httplib::Response& res) {
    json names = json::array();
    for (const std::string& f : render::listFonts(".")) names.push_back(utf8(f));
    answer(res, 200, json{{"fonts", names}});
  });
  // A line from a panel's fields, as the editor's "Lisa" writes it; and back.
  server->Post("/api/line", [](const httplib::Request& req, httplib::Response& res) {
    const auto body = objectBody(req, res);
    if (!body) return;
    const auto kind = kindNamed(body->value("kind", ""));
    if (!kind) return refuse(res, 400, "\"kind\" is one of the kinds check names");
    script::DisplayCommand c;
    c.kind = *kind;
    bool lossless = true;
    c.text = platform::utf8ToCp1257(body->value("text", " "), &lossless);
    c.fontFile = platform::utf8ToCp1257(body->value("font", ""), &lossless);
    if (!lossless) return refuse(res, 422, "a character code page 1257 has no place for");
    if (c.text.empty()) c.text = " ";
    c.seconds = std::clamp(body->value("seconds", 0), 0, 9999);
    c.effect = std::clamp(body->value("effect", 0), 0, 6);
    c.flag = body->value("flag", false);
    if (c.kind == script::CommandKind::Picture) c.fontFile.clear();
    answer(res, 200, json{{"line", utf8(script::formatCommandLine(c))}});
  });
  server->Post("/api/parse", [](const httplib::Request& req, httplib::Response& res) {
    const auto body = objectBody(req, res);
    if (!body) return;
    if (!body->contains("line") || !(*body)["line"].is_string())
      return refuse(res, 400, "\"line\" is a line of a script");
    const auto c =
        script::parseCommandLine(platform::utf8ToCp1257((*body)["line"].get<std::string>()));
    if (!c) return answer(res, 200, json{{"kind", "no kind"}});
    answer(res, 200,
           json{{"kind", std::string(script::kindName(c->kind))},
                {"text", utf8(c->text)},
                {"seconds", c->seconds},
                {"effect", c->effect},
                {"flag", c->flag},
                {"font", utf8(c->fontFile)}});
  });
  server->Post("/api/frames", [this](const httplib::Request& req, httplib::Response& res) {
    const Picture p = service.frames(req.body);
    if (failed(res, p.problem)) return;
    res.set_content(p.bytes, "application/octet-stream");
  });
  server->Get("/api/scripts/(.+)/preview\\.gif",
              [this](const httplib::Request& req, httplib::Response& res) {
                const Picture p = service.previewGif(req.matches[1]);
                if (failed(res, p.problem)) return;
                res.set_header("ETag", p.tag);
                res.set_content(p.bytes, "image/gif");
              });
  server->Get("/api/boards", [this](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (const BoardState& b : service.boards()) list.push_back(toJson(b));
    answer(res, 200, json{{"boards", list}});
  });
  server->Get("/api/schedule", [this](const httplib::Request&, httplib::Response& res) {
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
  server->Get("/api/scripts", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, json{{"scripts", service.scripts()}});
  });
  server->Get("/api/scripts/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    const ScriptRead r = service.readScript(req.matches[1]);
    if (failed(res, r.problem)) return;
    res.set_header("ETag", r.tag);
    res.set_content(r.utf8, "text/plain; charset=utf-8");
  });
  server->Put("/api/scripts/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    const ScriptSaved r = service.saveScript(req.matches[1], req.body, ifMatch(req));
    if (failed(res, r.problem)) return;
    res.set_header("ETag", r.tag);
    answer(res, r.created ? 201 : 200, json{{"etag", r.tag}, {"kinds", r.kinds}});
  });
  server->Delete("/api/scripts/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    if (failed(res, service.deleteScript(req.matches[1], ifMatch(req)))) return;
    res.status = 204;
  });
  // Shows and messages are read by the service's one reader of a request, as over MQTT.
  const auto ask = [this](Request::Kind kind, const httplib::Request& req, httplib::Response& res,
                          const std::string& board) {
    RequestRead read = readRequest(kind, req.body);
    if (failed(res, read.problem)) return;
    if (!board.empty()) read.request.boards = std::vector<std::string>{board};
    const Queued q = service.request(read.request);
    if (failed(res, q.problem)) return;
    answer(res, 202, ticketsJson(q.jobs));
  };
  server->Post("/api/boards/([^/]+)/show",
               [ask](const httplib::Request& req, httplib::Response& res) {
                 ask(Request::Show, req, res, req.matches[1]);
               });
  server->Post("/api/show", [ask](const httplib::Request& req, httplib::Response& res) {
    ask(Request::Show, req, res, "");
  });
  server->Post("/api/message", [ask](const httplib::Request& req, httplib::Response& res) {
    ask(Request::Message, req, res, "");
  });
  server->Delete("/api/boards/([^/]+)/job",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   std::uint64_t dropped = 0;
                   if (failed(res, service.dropWaiting(req.matches[1], dropped))) return;
                   answer(res, 200, json{{"dropped", dropped ? json(dropped) : json(nullptr)}});
                 });
  server->Get("/api/jobs/([0-9]{1,18})",
              [this](const httplib::Request& req, httplib::Response& res) {
                const std::string state = service.jobState(std::stoull(req.matches[1]));
                if (state.empty()) return refuse(res, 404, "no such job");
                answer(res, 200, json{{"job", std::stoull(req.matches[1])}, {"state", state}});
              });
}

bool Server::bind(std::string& why) {
  State& s = *state_;
  if (s.tls && s.plain) {  // asked for HTTPS in a build without TLS (the Windows build)
    why =
        "this nelvik-cli serves plain HTTP only (it is built without OpenSSL): serve HTTPS "
        "through a proxy in front of it";
    return false;
  }
  if (!s.server->is_valid()) {
    why = "cannot serve HTTPS with " + s.options.tlsCert + " and " + s.options.tlsKey +
          ": the certificate or its key does not read";
    return false;
  }
  if (s.options.port == 0) {
    s.port = s.server->bind_to_any_port(s.options.host);
  } else {
    s.port = s.server->bind_to_port(s.options.host, s.options.port) ? s.options.port : -1;
  }
  if (s.port <= 0) {
    why = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) +
          " (taken, or no such address here)";
    return false;
  }
  s.listenDeep();  // a refusal keeps the library's queue: still a server, only a slower one
  return true;
}

int Server::port() const {
  return state_->port;
}

std::string Server::pageAddress() const {
  const std::string& h = state_->options.host;
  const std::string host = h.find(':') != std::string::npos ? "[" + h + "]" : h;
  return (state_->tls ? "https://" : "http://") + host + ":" + std::to_string(state_->port) +
         "/?token=" + state_->options.token;
}

std::string Server::answerBytes(std::string_view bytes) {
  return state_->plain ? state_->plain->answerBytes(bytes) : std::string();
}

void Server::run() {
  state_->server->listen_after_bind();
}

void Server::stop() {
  state_->server->stop();
}

}  // namespace nelvik::service::http
