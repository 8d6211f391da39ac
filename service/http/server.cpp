// The HTTP transport: one I/O thread answers every connection as its bytes come (Boost.Beast
// reads the requests, Boost.Asio waits on the sockets), so a slow or idle client costs a little
// memory and never a thread. The routes (routes.cpp) run on a small pool of workers, off the
// I/O thread: a compile, a file or an upload may take its time there. The limits hold however
// the bytes come: the whole head, the body chunked or not, the time of each request, the number
// of connections.
#include "service/http/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#ifdef NELVIK_HTTP_TLS
#include <boost/asio/ssl.hpp>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>

#include "platform/host_port.h"
#include "platform/limits.h"
#include "service/http/routes.h"

namespace nelvik::service::http {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMaxHead = 16 * 1024;    // the request line and every header field
constexpr std::size_t kMaxBody = 1024 * 1024;  // however framed
// A connection waits this long for the first byte of its next request, and any one read within
// a request waits as long.
constexpr Clock::duration kIdle = 5s;
// The time a request has from its first byte: its head, and a small body, all within it; a
// larger body keeps at least kBodyRate besides.
constexpr Clock::duration kRequestTime = 10s;
constexpr std::size_t kBodyRate = 16 * 1024;  // bytes a second
// An answer of n bytes must be taken within kRequestTime and n / kBodyRate seconds; an event
// within kEventWrite.
constexpr Clock::duration kEventWrite = 30s;
// A refused client's further bytes are read and let go for this long, so that it reads the
// refusal instead of a reset.
constexpr Clock::duration kLinger = 2s;
constexpr std::size_t kWorkers = 4;
// Connections kept at most when the system does not say how many files a process may hold.
constexpr std::size_t kDefaultConnections = 4096;
constexpr std::size_t kMostConnections = 16384;

Clock::duration timeFor(std::size_t bytes) {
  return kRequestTime + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(double(bytes) / kBodyRate));
}

// One request read off a connection's bytes by Beast's parser, within the limits; the same for
// the sockets and for answerBytes.
class RequestReader {
 public:
  enum class State { More, Done, Refused };

  RequestReader() { reset(); }

  void reset() {
    parser_.emplace();
    parser_->header_limit(kMaxHead);
    parser_->body_limit(kMaxBody);
    parser_->eager(true);
    bodyBytes_ = 0;
  }

  // Takes what it can of `buffer`: the bytes of the next request are left in it.
  State feed(beast::flat_buffer& buffer) {
    while (!parser_->is_done()) {
      if (buffer.size() == 0) return State::More;
      const bool inBody = parser_->is_header_done();
      beast::error_code ec;
      const std::size_t used = parser_->put(buffer.data(), ec);
      buffer.consume(used);
      if (inBody) bodyBytes_ += used;
      if (ec == bhttp::error::need_more) {
        if (used == 0 && inBody == parser_->is_header_done()) return State::More;
        continue;
      }
      if (ec) return refused(ec);
    }
    return State::Done;
  }

  std::size_t bodyBytes() const { return bodyBytes_; }
  // The head is in and asks for "100 Continue" before the body.
  bool waitsToContinue() const {
    if (!parser_->is_header_done() || parser_->is_done() || bodyBytes_ > 0) return false;
    return beast::iequals(parser_->get()[bhttp::field::expect], "100-continue");
  }
  const Answer& refusal() const { return refusal_; }
  // A connection of HTTP/1.0 ends after its answer (an answer is always HTTP/1.1).
  bool keepAlive() const { return parser_->get().version() == 11 && parser_->get().keep_alive(); }

  // The request read, from `remote`; nothing (and `why`) when its target is no path.
  std::optional<Request> request(const std::string& remote, std::string& why) {
    auto& m = parser_->get();
    const auto target = boost::urls::parse_origin_form(std::string_view(m.target()));
    if (!target) {
      why = "the request's target is no path";
      return std::nullopt;
    }
    Request r;
    r.method = std::string(m.method_string());
    r.path = target->path();
    for (const auto& p : target->params()) r.params.emplace(p.key, p.value);
    for (const auto& f : m) {
      std::string name(f.name_string());
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      std::string& value = r.headers[name];
      value += (value.empty() ? "" : ",") + std::string(f.value());
    }
    r.body = std::move(m.body());
    r.remoteAddress = remote;
    return r;
  }

 private:
  State refused(const beast::error_code& ec) {
    if (ec == bhttp::error::header_limit)
      refusal_ = http::refusal(431, "the request's head is over 16 KiB");
    else if (ec == bhttp::error::body_limit)
      refusal_ = http::refusal(413, "the body is over 1 MiB");
    else
      refusal_ = http::refusal(400, "the request does not read as HTTP: " + ec.message());
    return State::Refused;
  }

  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::size_t bodyBytes_ = 0;
  Answer refusal_;
};

// The answer as Beast writes it; to a HEAD, its header alone (with the body's length).
bhttp::response<bhttp::string_body> response(Answer a, bool keepAlive, bool head) {
  bhttp::response<bhttp::string_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(a.status));
  for (const auto& [name, value] : a.headers) res.insert(name, value);
  if (!a.type.empty()) res.set(bhttp::field::content_type, a.type);
  const std::size_t size = a.body.size();
  if (!head) res.body() = std::move(a.body);
  if (a.status != 204 && a.status != 304) res.content_length(size);
  res.keep_alive(keepAlive);
  return res;
}

std::string bytesOf(bhttp::response<bhttp::string_body>&& res) {
  std::ostringstream out;
  out << res;
  return out.str();
}

using Event = std::shared_ptr<const std::string>;

// A connection, as the server keeps it: the oldest idle ones that never showed the token go
// first when there are too many.
struct Link {
  virtual ~Link() = default;
  virtual void close() = 0;
  virtual void send(const Event& event) = 0;  // an event, to a stream
  bool tokenShown = false;
  bool busy = false;  // answering, or streaming events: not idle
};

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
  bool tls;
  Routes routes;
  net::io_context io{1};
  tcp::acceptor acceptor{io};
  net::steady_timer acceptAgain{io};
  std::optional<net::thread_pool> workers;  // from run() on
#ifdef NELVIK_HTTP_TLS
  std::optional<net::ssl::context> ssl;
#endif
  int port = 0;
  std::size_t mostConnections = kDefaultConnections;
  // On the I/O thread only: every connection, the oldest first; the event streams.
  std::list<std::weak_ptr<Link>> links;
  std::list<std::weak_ptr<Link>> streams;
  std::atomic<std::size_t> streaming{0};
  // The event streams' source: a thread that waits for the boards to change.
  std::thread watcher;
  std::mutex stopGuard;
  std::condition_variable stopWake;
  bool stopped = false;

  State(Service& s, Options o)
      : service(s), options(std::move(o)), tls(!options.tlsCert.empty()), routes(s, options, tls) {}

  void accept();
  void admit(tcp::socket socket);
  bool dropIdle();
  void watch();
  void broadcast(const Event& event) {
    net::post(io, [this, event] {
      for (auto at = streams.begin(); at != streams.end();) {
        if (const auto link = at->lock()) {
          link->send(event);
          ++at;
        } else {
          at = streams.erase(at);
          --streaming;
        }
      }
    });
  }
  bool stopping() {
    std::lock_guard lock(stopGuard);
    return stopped;
  }
};

namespace {

// One connection over a plain socket or a TLS stream: its requests one after another (the
// bytes of the next may come with the last), each answered by a worker, or its event stream.
template <class Stream>
class Session final : public Link, public std::enable_shared_from_this<Session<Stream>> {
 public:
  template <class... Args>
  Session(Server::State& s, std::string remote, Args&&... args)
      : s_(s),
        stream_(std::forward<Args>(args)...),
        remote_(std::move(remote)),
        readTimer_(s.io),
        writeTimer_(s.io) {}

  void start(std::list<std::weak_ptr<Link>>::iterator at) {
    at_ = at;
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      nextRequest();
    } else {
#ifdef NELVIK_HTTP_TLS
      // The handshake has the time a request has.
      writeLimit(kRequestTime);
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](const beast::error_code& ec) {
                                self->writeTimer_.cancel();
                                if (ec) return self->close();
                                self->nextRequest();
                              });
#endif
    }
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    readTimer_.cancel();
    writeTimer_.cancel();
    beast::error_code ec;
    socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close(ec);
    s_.links.erase(at_);
  }

  // Refused at once: too many connections.
  void refuse(std::list<std::weak_ptr<Link>>::iterator at, const Answer& a) {
    at_ = at;
    busy = true;
    refuseWith(a);
  }

  void send(const Event& event) override {
    if (closed_ || !streamReady_) return;
    if (writing_) {
      // A slow reader gets the newest state, not every one between; a comment never takes
      // the place of an event.
      if (!pending_ || *event != Routes::kStillHere) pending_ = event;
      return;
    }
    writing_ = true;
    writeLimit(kEventWrite);
    net::async_write(
        stream_, bhttp::make_chunk(net::buffer(*event)),
        [self = this->shared_from_this(), event](const beast::error_code& ec, std::size_t) {
          self->writing_ = false;
          self->writeTimer_.cancel();
          if (ec) return self->close();
          if (auto next = std::move(self->pending_)) self->send(next);
        });
  }

 private:
  auto& socket() {
    return stream_.lowest_layer();
  }

  // A write that takes longer than `limit` ends the connection.
  void writeLimit(Clock::duration limit) {
    writeTimer_.expires_after(limit);
    writeTimer_.async_wait([self = this->shared_from_this()](const beast::error_code& ec) {
      if (!ec) self->close();
    });
  }

  void nextRequest() {
    busy = false;
    continued_ = false;
    reader_.reset();
    begun_ = buffer_.size() > 0;
    if (begun_) {
      since_ = Clock::now();
      return takeBytes();
    }
    readSome();
  }

  // How long the next read may wait.
  Clock::duration readWait() const {
    if (!begun_) return kIdle;
    return std::min(kIdle, since_ + timeFor(reader_.bodyBytes()) - Clock::now());
  }

  void readSome() {
    const Clock::duration wait = readWait();
    if (wait <= Clock::duration::zero()) return late();
    timedOut_ = false;
    readTimer_.expires_after(wait);
    readTimer_.async_wait(
        [self = this->shared_from_this(), round = ++readRound_](const beast::error_code& ec) {
          if (ec || round != self->readRound_) return;  // the read came first
          self->timedOut_ = true;
          beast::error_code ignored;
          self->socket().cancel(ignored);
        });
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](
                                                       const beast::error_code& ec, std::size_t n) {
      self->readTimer_.cancel();
      ++self->readRound_;
      if (self->closed_) return;
      if (ec) return self->timedOut_ && self->begun_ ? self->late() : self->close();
      self->buffer_.commit(n);
      if (!self->begun_) {
        self->begun_ = true;
        self->since_ = Clock::now();
      }
      self->takeBytes();
    });
  }

  // A client that asked to be told before it sends its body (Expect: 100-continue), its head
  // within the limits: "go on".
  void goOn() {
    continued_ = true;
    auto res = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
    writeLimit(kIdle);
    bhttp::async_write(
        stream_, *res,
        [self = this->shared_from_this(), res](const beast::error_code& ec, std::size_t) {
          self->writeTimer_.cancel();
          if (ec) return self->close();
          self->readSome();
        });
  }

  void late() {
    refuseWith(refusal(408, "the request did not arrive in time"));
  }

  void takeBytes() {
    switch (reader_.feed(buffer_)) {
      case RequestReader::State::More:
        if (!continued_ && reader_.waitsToContinue()) return goOn();
        return readSome();
      case RequestReader::State::Refused:
        s_.routes.counted(reader_.refusal().status);
        return refuseWith(reader_.refusal());
      case RequestReader::State::Done:
        break;
    }
    std::string why;
    std::optional<Request> request = reader_.request(remote_, why);
    if (!request) {
      s_.routes.counted(400);
      return refuseWith(refusal(400, why));
    }
    busy = true;
    keepAlive_ = reader_.keepAlive();
    head_ = request->method == "HEAD";
    net::post(*s_.workers, [self = this->shared_from_this(), r = std::move(*request)]() mutable {
      Answer a = self->s_.routes.handle(r);
      net::post(self->s_.io, [self, a = std::move(a)]() mutable { self->answer(std::move(a)); });
    });
  }

  void answer(Answer a) {
    if (closed_) return;
    tokenShown = tokenShown || a.tokenShown;
    if (a.events) return startEvents(std::move(a));
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(
        response(std::move(a), keepAlive_, head_));
    writeLimit(timeFor(res->body().size()));
    bhttp::async_write(
        stream_, *res,
        [self = this->shared_from_this(), res](const beast::error_code& ec, std::size_t) {
          self->writeTimer_.cancel();
          if (ec || !self->keepAlive_) return self->close();
          self->nextRequest();
        });
  }

  // The refusal, and the connection ends: a plain one after the client's further bytes have
  // been let go for a while, so that the refusal is read rather than lost to a reset.
  void refuseWith(const Answer& a) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(response(a, false, false));
    writeLimit(timeFor(0));
    bhttp::async_write(
        stream_, *res,
        [self = this->shared_from_this(), res](const beast::error_code& ec, std::size_t) {
          self->writeTimer_.cancel();
          if (ec || !std::is_same_v<Stream, tcp::socket>) return self->close();
          beast::error_code ignored;
          self->socket().shutdown(tcp::socket::shutdown_send, ignored);
          self->writeLimit(kLinger);
          self->letGo();
        });
  }

  void letGo() {
    stream_.async_read_some(net::buffer(sink_), [self = this->shared_from_this()](
                                                    const beast::error_code& ec, std::size_t) {
      if (ec) return self->close();
      self->letGo();
    });
  }

  void startEvents(Answer a) {
    eventsHead_.emplace();
    eventsHead_->version(11);
    eventsHead_->result(bhttp::status::ok);
    for (const auto& [name, value] : a.headers) eventsHead_->insert(name, value);
    eventsHead_->set(bhttp::field::content_type, a.type);
    eventsHead_->chunked(true);
    eventsWriter_.emplace(*eventsHead_);
    writeLimit(kEventWrite);
    bhttp::async_write_header(
        stream_, *eventsWriter_,
        [self = this->shared_from_this()](const beast::error_code& ec, std::size_t) {
          self->writeTimer_.cancel();
          if (ec) return self->close();
          self->streamReady_ = true;
          self->s_.streams.push_back(self);
          ++self->s_.streaming;
          self->watchEnd();
          // The first event at once: the boards as they are.
          net::post(*self->s_.workers, [self] {
            auto event = std::make_shared<const std::string>(self->s_.routes.boardsEvent());
            net::post(self->s_.io, [self, event] { self->send(event); });
          });
        });
  }

  // An event stream's client sends nothing more; what it sends is let go, and its end ends it.
  void watchEnd() {
    stream_.async_read_some(net::buffer(sink_), [self = this->shared_from_this()](
                                                    const beast::error_code& ec, std::size_t) {
      if (ec) return self->close();
      self->watchEnd();
    });
  }

  Server::State& s_;
  Stream stream_;
  std::string remote_;
  net::steady_timer readTimer_, writeTimer_;
  std::list<std::weak_ptr<Link>>::iterator at_;
  beast::flat_buffer buffer_{kMaxHead + 4096};
  RequestReader reader_;
  bool begun_ = false, timedOut_ = false, closed_ = false, continued_ = false;
  std::uint64_t readRound_ = 0;
  Clock::time_point since_;
  bool keepAlive_ = false, head_ = false;
  std::optional<bhttp::response<bhttp::empty_body>> eventsHead_;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> eventsWriter_;
  bool streamReady_ = false, writing_ = false;
  Event pending_;
  char sink_[512];
};

}  // namespace

void Server::State::accept() {
  acceptor.async_accept([this](const beast::error_code& ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of files (or another passing fault): an idle stranger goes, and the next
      // connection is taken a little later.
      dropIdle();
      acceptAgain.expires_after(50ms);
      acceptAgain.async_wait([this](const beast::error_code& e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

// The oldest connection that waits for a request and never showed the token is closed: true
// when there was one.
bool Server::State::dropIdle() {
  for (const std::weak_ptr<Link>& l : links)
    if (const auto link = l.lock(); link && !link->tokenShown && !link->busy) {
      link->close();
      return true;
    }
  return false;
}

void Server::State::admit(tcp::socket socket) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);  // an answer goes out whole at once
  const std::string remote = socket.remote_endpoint(ec).address().to_string();
  const bool full = links.size() >= mostConnections && !dropIdle();
  const auto start = [&](auto session) {
    links.push_back(session);
    if (!full) return session->start(std::prev(links.end()));
    routes.counted(503);
    session->refuse(std::prev(links.end()), refusal(503, "too many connections: try again later"));
  };
#ifdef NELVIK_HTTP_TLS
  if (ssl) {
    using TlsStream = net::ssl::stream<tcp::socket>;
    if (full) return;  // no handshake for a refusal: the connection just ends
    return start(std::make_shared<Session<TlsStream>>(*this, remote, std::move(socket), *ssl));
  }
#endif
  start(std::make_shared<Session<tcp::socket>>(*this, remote, std::move(socket)));
}

// The boards' changes as events to every stream: at most ten a second, and a comment after
// 15 s without one so that proxies keep the stream open.
void Server::State::watch() {
  std::uint64_t seen = service.changes();
  Clock::time_point said = Clock::now();
  while (!stopping() && !service.stopping()) {
    const std::uint64_t now = service.waitForChange(seen, std::min(Clock::now() + 1s, said + 15s));
    if (stopping()) return;
    if (now != seen) {
      seen = now;
      if (streaming == 0) continue;
      broadcast(std::make_shared<const std::string>(routes.boardsEvent()));
      said = Clock::now();
      std::unique_lock lock(stopGuard);
      stopWake.wait_for(lock, 100ms, [this] { return stopped; });
    } else if (Clock::now() >= said + 15s) {
      static const Event comment = std::make_shared<const std::string>(Routes::kStillHere);
      if (streaming > 0) broadcast(comment);
      said = Clock::now();
    }
  }
}

Server::Server(Service& service, Options options)
    : state_(std::make_unique<State>(service, std::move(options))) {}

Server::~Server() {
  stop();
  if (state_->workers) state_->workers->join();
}

bool Server::bind(std::string& why) {
  State& s = *state_;
  const std::string address = s.options.host + ":" + std::to_string(s.options.port);
  if (s.tls) {
#ifdef NELVIK_HTTP_TLS
    try {
      s.ssl.emplace(net::ssl::context::tls_server);
      s.ssl->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                         net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                         net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
      SSL_CTX_set_min_proto_version(s.ssl->native_handle(), TLS1_2_VERSION);
      s.ssl->use_certificate_chain_file(s.options.tlsCert);
      s.ssl->use_private_key_file(s.options.tlsKey, net::ssl::context::pem);
    } catch (const std::exception&) {
      why = "cannot serve HTTPS with " + s.options.tlsCert + " and " + s.options.tlsKey +
            ": the certificate or its key does not read";
      return false;
    }
#else
    why =
        "this nelvik-cli serves plain HTTP only (it is built without OpenSSL): serve HTTPS "
        "through a proxy in front of it";
    return false;
#endif
  }
  beast::error_code ec;
  tcp::resolver resolver(s.io);
  const auto found = resolver.resolve(s.options.host, std::to_string(s.options.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    why = "cannot listen on " + address + " (taken, or no such address here)";
    return false;
  }
  const tcp::endpoint at = found.begin()->endpoint();
  s.acceptor.open(at.protocol(), ec);
#ifndef _WIN32
  // (On Windows this would let another program take the port as well.)
  if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) s.acceptor.bind(at, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    s.acceptor.close(ec);
    why = "cannot listen on " + address + " (taken, or no such address here)";
    return false;
  }
  s.port = s.acceptor.local_endpoint(ec).port();
  // As many connections as the process may hold files, some kept for the folder and boards.
  const std::size_t files = platform::raiseOpenFileLimit();
  s.mostConnections =
      files == 0 ? kDefaultConnections : std::clamp<std::size_t>(files - 64, 32, kMostConnections);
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
  State& s = *state_;
  if (s.tls) return {};
  beast::flat_buffer buffer;
  buffer.commit(net::buffer_copy(buffer.prepare(bytes.size()), net::buffer(bytes)));
  RequestReader reader;
  std::string out;
  for (;;) {
    reader.reset();
    switch (reader.feed(buffer)) {
      case RequestReader::State::More:
        return out;  // the rest never comes
      case RequestReader::State::Refused:
        s.routes.counted(reader.refusal().status);
        return out + bytesOf(response(reader.refusal(), false, false));
      case RequestReader::State::Done:
        break;
    }
    std::string why;
    std::optional<Request> request = reader.request("127.0.0.1", why);
    if (!request) return out + bytesOf(response(refusal(400, why), false, false));
    const bool head = request->method == "HEAD";
    Answer a = s.routes.handle(*request);
    a.events = false;  // no stream here: the stream's header, and it ends
    const bool keepAlive = reader.keepAlive();
    out += bytesOf(response(std::move(a), keepAlive, head));
    if (!keepAlive) return out;
  }
}

void Server::run() {
  State& s = *state_;
  if (s.stopping()) return;
  s.workers.emplace(kWorkers);
  s.watcher = std::thread([&s] { s.watch(); });
  s.accept();
  s.io.run();
  {
    std::lock_guard lock(s.stopGuard);
    s.stopped = true;
  }
  s.stopWake.notify_all();
  s.watcher.join();
}

void Server::stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.stopGuard);
    s.stopped = true;
  }
  s.stopWake.notify_all();
  s.io.stop();
}

}  // namespace nelvik::service::http
