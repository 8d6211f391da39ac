// The service over HTTP: the API (JSON in UTF-8), the page, and the guards in front of them
// (the token, the Host and Origin checks, the limits). Everything it does goes through
// service::Service; here are only the requests and their answers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/service.h"

namespace nelvik::service::http {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8780;                      // 0: one the system picks
  std::vector<std::string> allowHosts;  // names a Host header may carry besides the listen
                                        // address and localhost
  std::string token;                    // 64 hex digits
  std::string tlsCert, tlsKey;          // PEM files: HTTPS instead of HTTP
};

// HOST:PORT, [IPv6]:PORT or HOST alone (the default port); false when it does not read.
bool readListen(const std::string& text, std::string& host, int& port);

class Server {
 public:
  Server(Service& service, Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Takes the address; false, with the reason, when it cannot. Then port() is the port taken.
  bool bind(std::string& why);
  int port() const;
  // The page's address with the token, as the start line shows it.
  std::string pageAddress() const;

  // Answers `bytes` as the requests of one connection, through the same checks and routes as
  // the requests that come over the network, and returns the bytes of the answers (for the
  // fuzz target; no network is needed, bind() neither). Over HTTPS, nothing.
  std::string answerBytes(std::string_view bytes);

  // Answers requests until stop() (from any thread).
  void run();
  void stop();

  struct State;  // the transport's own (server.cpp)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace nelvik::service::http
