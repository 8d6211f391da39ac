// nelvik-cli serve from end to end: the real service as a child process in a test folder,
// answering on 127.0.0.1 on a port the system picks for it (the start line names it), boards
// simulated by nelvik-cli board --pace on pseudo-terminals. Every request goes over the
// loopback, as a client's would; the service is stopped by its pid.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "platform/codepage.h"
#include "service_boards.h"

namespace nelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::Child;
using testing::readText;
using testing::waitUntil;

// A TCP connection to the service, for what a well-behaved client does not do.
struct RawConnection {
  int fd = -1;
  explicit RawConnection(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::close(fd), fd = -1;
  }
  ~RawConnection() {
    if (fd >= 0) ::close(fd);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool send(const std::string& bytes) const {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // What the service sends until `enough` says so, the connection ends or `limit` passes.
  std::string receiveUntil(const std::function<bool(const std::string&)>& enough,
                           std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string got;
    char buffer[4096];
    while (!enough(got) && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // One answer with a Content-Length, whole (or what came of it).
  std::string receiveAnswer(std::chrono::milliseconds limit) const {
    return receiveUntil(
        [](const std::string& s) {
          const std::size_t head = s.find("\r\n\r\n");
          std::smatch m;
          if (head == std::string::npos ||
              !std::regex_search(s.begin(), s.begin() + static_cast<long>(head), m,
                                 std::regex("Content-Length: (\\d+)", std::regex::icase)))
            return false;
          return s.size() >= head + 4 + std::stoul(m[1]);
        },
        limit);
  }
  // Whether the service closed the connection within `limit` (without an answer or after one).
  bool closedWithin(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
    }
    return false;
  }
};

// How long after its first byte a client that sends `bytes` a byte every `gap` (0: the first
// half at once, then nothing) is dropped; duration::max() when it is still connected after 20 s.
// With `tls`, the bytes go over TLS (a record each) once the handshake is done.
std::chrono::steady_clock::duration droppedAfter(int port, const std::string& bytes,
                                                 std::chrono::milliseconds gap, bool tls = false,
                                                 std::size_t atOnce = 0) {
  using Clock = std::chrono::steady_clock;
  RawConnection c(port);
  if (c.fd < 0) return Clock::duration::max();
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (tls) {
    ssl.reset(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), c.fd);
    if (SSL_connect(ssl.get()) != 1) return Clock::duration::zero();
  }
  const auto send = [&](const std::string& part) {
    return tls ? SSL_write(ssl.get(), part.data(), static_cast<int>(part.size())) ==
                     static_cast<int>(part.size())
               : c.send(part);
  };
  const auto start = Clock::now();
  if (gap == 0ms) {
    send(bytes.substr(0, bytes.size() / 2));
    return c.closedWithin(20s) ? Clock::now() - start : Clock::duration::max();
  }
  if (atOnce > 0 && !send(bytes.substr(0, atOnce))) return Clock::now() - start;
  for (char byte : bytes.substr(atOnce)) {
    if (Clock::now() - start > 20s) break;  // the run stays short all the same
    if (!send(std::string(1, byte)) || c.closedWithin(gap)) return Clock::now() - start;
  }
  return Clock::duration::max();
}

struct ServiceFixture : testing::ServiceBoards {
  std::unique_ptr<Child> service;
  int port = 0;
  std::string token;

  void SetUp() override {
    prefix = "nelvik_service_";
    ServiceBoards::SetUp();
  }
  void TearDown() override {
    service.reset();
    ServiceBoards::TearDown();
  }

  std::string serviceLog() const { return readText(dir / "serve.log"); }

  // The service in the folder; its start line gives the port and the token.
  // `before`: a command the service is started by (prlimit ...).
  void startService(const std::vector<std::string>& extra = {},
                    const std::vector<std::string>& before = {}) {
    std::vector<std::string> args = before;
    for (const char* a : {NELVIK_CLI_PATH, "serve", "--listen", "127.0.0.1:0"}) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    service.reset();
    fs::remove(dir / "serve.log");  // the start line read is this service's
    service = std::make_unique<Child>(args, dir, dir / "serve.log");
    const std::regex start("http://127\\.0\\.0\\.1:(\\d+)/\\?token=([0-9a-f]{64})");
    std::smatch m;
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::string log = serviceLog();
          return std::regex_search(log, m, start);
        },
        10s))
        << serviceLog();
    const std::string log = serviceLog();
    ASSERT_TRUE(std::regex_search(log, m, start));
    port = std::stoi(m[1]);
    token = m[2];
  }

  std::unique_ptr<httplib::Client> client(bool withToken = true) const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    if (withToken) c->set_bearer_token_auth(token);
    return c;
  }

  json boardsNow() const {
    const auto r = client()->Get("/api/boards");
    return r && r->status == 200 ? json::parse(r->body)["boards"] : json::array();
  }

  json board(const std::string& id) const {
    for (const json& b : boardsNow())
      if (b["id"] == id) return b;
    return json();
  }
};

// A script saved and read back byte for byte (Estonian letters in code page 1257 inside, line
// ends as sent, a line of no kind kept), with every line's kind; a change needs the version
// read, a stale one is 412 and writes nothing; the delete likewise.
TEST_F(ServiceFixture, ScriptsRoundTripWithTheirVersions) {
  startService();
  // The list of boards is read as it is now: a list written while the service runs counts.
  EXPECT_EQ(boardsNow().size(), 1u);
  listBoards({"B1"});
  EXPECT_EQ(board(idOf("B1"))["ticked"], true) << boardsNow();
  const std::string text = platform::cp1257ToUtf8(readText(dir / "small.txt")) + "Õhtu šokolaad\n";
  auto c = client();
  auto put = c->Put("/api/scripts/%C3%95htu", text, "text/plain; charset=utf-8");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 201) << put->body;
  const json saved = json::parse(put->body);
  EXPECT_EQ(saved["kinds"], json({"static text", "exit effect", "hold", "no kind"}));
  const std::string tag = put->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  // On disk in code page 1257: "Õ" is 0xD5, "š" 0xF0.
  const std::string disk = readText(dir / "\xC3\x95htu.txt");
  EXPECT_EQ(disk, readText(dir / "small.txt") + "\xD5htu \xF0okolaad\n");

  auto get = c->Get("/api/scripts/%C3%95htu.txt");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, text);
  EXPECT_EQ(get->get_header_value("ETag"), tag);
  auto list = c->Get("/api/scripts");
  ASSERT_TRUE(list);
  EXPECT_EQ(json::parse(list->body)["scripts"], json({"small.txt", "Õhtu.txt"}));

  struct Change {
    const char* ifMatch;  // nullptr: none sent
    int status;
  };
  const std::string changed = "changed\r\n";
  for (const Change& k : {Change{nullptr, 428}, Change{"\"0-0\"", 412}}) {
    httplib::Headers h;
    if (k.ifMatch) h.emplace("If-Match", k.ifMatch);
    auto r = c->Put("/api/scripts/%C3%95htu", h, changed, "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << (k.ifMatch ? k.ifMatch : "no If-Match");
    auto d = c->Delete("/api/scripts/%C3%95htu", h);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, k.status);
    EXPECT_EQ(readText(dir / "\xC3\x95htu.txt"), disk) << "a refused change wrote";
  }
  auto ok = c->Put("/api/scripts/%C3%95htu", {{"If-Match", tag}}, changed, "text/plain");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(readText(dir / "\xC3\x95htu.txt"), changed);
  // The first tab's version is stale now: its save is refused and the second's text stays.
  auto late = c->Put("/api/scripts/%C3%95htu", {{"If-Match", tag}}, text, "text/plain");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 412);
  auto gone = c->Delete("/api/scripts/%C3%95htu", {{"If-Match", ok->get_header_value("ETag")}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 204);
  EXPECT_FALSE(fs::exists(dir / "\xC3\x95htu.txt"));
  EXPECT_EQ(c->Get("/api/scripts/%C3%95htu")->status, 404);

  // A character code page 1257 has no place for is refused with its line and column.
  auto arrow = c->Put("/api/scripts/arrow", "one\nab\xE2\x86\x92", "text/plain");
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->status, 422);
  EXPECT_NE(arrow->body.find("line 2, column 3: U+2192"), std::string::npos) << arrow->body;
  EXPECT_FALSE(fs::exists(dir / "arrow.txt"));
}

// Names that are no plain file name of the folder are refused on every method, and nothing
// outside the folder (nor the list of boards) is touched.
TEST_F(ServiceFixture, NamesThatAreNoPlainFileNameAreRefused) {
  startService();
  fs::create_directories(dir / "sub");
  const char* names[] = {
      "a%2Fb",   "..%2Foutside", "..",      "a%5Cb",          "C:x",   "CON",   "con.txt",
      "NUL.txt", "COM1",         ".hidden", "nelvik-targets", "a%20b", "a%3Cb", "%FF%FE",
      "sub%2Fx", "..%5C..%5Cx",
  };
  auto c = client();
  for (const char* name : names) {
    const std::string path = std::string("/api/scripts/") + name;
    auto put = c->Put(path, "x\r\n", "text/plain");
    ASSERT_TRUE(put) << name;
    EXPECT_EQ(put->status, 400) << name << ": " << put->body;
    auto get = c->Get(path);
    ASSERT_TRUE(get) << name;
    EXPECT_EQ(get->status, 400) << name;
    auto del = c->Delete(path);
    ASSERT_TRUE(del) << name;
    EXPECT_EQ(del->status, 400) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_FALSE(fs::exists(dir.parent_path() / "outside.txt"));
  EXPECT_FALSE(fs::exists(dir / "nelvik-targets.txt"));
  EXPECT_FALSE(fs::exists(dir / "nelvik-targets.list"));
}

// A show to three paced boards at once: each board decodes the whole stream, the three take
// about as long as one, and the boards' states end "done" with every block sent.
TEST_F(ServiceFixture, ShowReachesThreeBoardsAtOnce) {
  const int frames = framesOf("small.txt");
  listBoards({"B1", "B2", "B3"});
  std::vector<std::unique_ptr<Child>> boards;
  for (const char* name : {"B1", "B2", "B3"})
    boards.push_back(startBoard({"--pace", "--exit-after-upload"}, name));
  startService();
  // A page's event stream, read while the boards load: it sees the progress as it happens, at
  // most ten events a second, and the end.
  std::vector<json> events;
  std::atomic<bool> allDone{false};
  const auto watchStart = std::chrono::steady_clock::now();
  std::thread watcher([&] {
    std::string pending;
    client()->Get("/api/events", [&](const char* data, std::size_t size) {
      pending.append(data, size);
      for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
        const std::string event = pending.substr(0, end);
        pending.erase(0, end + 2);
        const std::size_t at = event.find("data: ");
        if (at == std::string::npos) continue;
        events.push_back(json::parse(event.substr(at + 6))["boards"]);
        bool done = true;
        for (const json& b : events.back())
          if (b["ticked"] == true && b["state"] != "done") done = false;
        if (done && events.size() > 1) allDone = true;
      }
      return !allDone && std::chrono::steady_clock::now() - watchStart < 60s;
    });
  });
  const auto r = client()->Post("/api/show", R"({"script": "small"})", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 202) << r->body;
  const json jobs = json::parse(r->body)["jobs"];
  ASSERT_EQ(jobs.size(), 3u) << r->body;
  for (const json& j : jobs) EXPECT_FALSE(j["waiting"].get<bool>());
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const std::string name = "B" + std::to_string(i + 1);
    ASSERT_EQ(boards[i]->wait(40s), 0) << readText(dir / (name + ".log"));
    EXPECT_TRUE(std::regex_search(readText(dir / (name + ".log")),
                                  std::regex("frames " + std::to_string(frames + 1) + " decoded")))
        << readText(dir / (name + ".log"));
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const json& b : boardsNow())
          if (b["ticked"] == true && b["state"] != "done") return false;
        return true;
      },
      5s))
      << boardsNow().dump();
  for (const char* name : {"B1", "B2", "B3"}) {
    const json b = board(idOf(name));
    EXPECT_EQ(b["script"], "small.txt");
    EXPECT_EQ(b["result"], "done");
    EXPECT_GT(b["blocksToSend"].get<int>(), 0);
    EXPECT_EQ(b["blocksSent"], b["blocksToSend"]);
  }
  watcher.join();
  EXPECT_TRUE(allDone) << events.size() << " events";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - watchStart).count();
  EXPECT_LE(static_cast<double>(events.size()), 10 * seconds + 2);
  const bool sawProgress = std::any_of(events.begin(), events.end(), [](const json& boards) {
    return std::any_of(boards.begin(), boards.end(), [](const json& b) {
      return b["state"] == "sending" && b["blocksSent"] > 0 && b["blocksSent"] < b["blocksToSend"];
    });
  });
  EXPECT_TRUE(sawProgress) << "no event showed a board part of the way";
  const std::string metrics = client()->Get("/metrics")->body;
  for (const char* name : {"B1", "B2", "B3"})
    EXPECT_NE(metrics.find("nelvik_uploads_done_total{board=\"" + idOf(name) + "\"} 1"),
              std::string::npos)
        << metrics;

  // The state file keeps what each board was loaded with, for the next start.
  const json state = json::parse(readText(dir / "nelvik-service.state"));
  EXPECT_EQ(state["boards"][idOf("B2")]["result"], "done");
}

// One upload per board: a request for the busy board waits, a newer one replaces it (the
// newest wins), a dropped one never runs, and the running upload is not cut: the board
// decodes the first stream whole, then the message.
TEST_F(ServiceFixture, RequestsForABusyBoardWaitAndTheNewestWins) {
  listBoards({"B1"});
  auto boardProcess = startBoard({"--pace"}, "B1");
  startService();
  const std::string id = idOf("B1");
  auto c = client();
  auto first =
      c->Post("/api/boards/" + id + "/show", R"({"script": "small.txt"})", "application/json");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 202) << first->body;
  ASSERT_TRUE(waitUntil([&] { return board(id)["state"] == "erasing"; }, 5s)) << boardsNow();

  auto post = [&](const std::string& text) {
    auto r =
        c->Post("/api/message", json{{"text", text}, {"boards", {id}}}.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 202) << (r ? r->body : "no answer");
    return r ? json::parse(r->body)["jobs"][0] : json();
  };
  const json a = post("AAA");
  EXPECT_TRUE(a["waiting"].get<bool>());
  EXPECT_TRUE(a["replaced"].is_null());
  const json b = post("BEE");
  EXPECT_EQ(b["replaced"], a["job"]);
  EXPECT_EQ(json::parse(c->Get("/api/jobs/" + a["job"].dump())->body)["state"], "replaced");
  auto drop = c->Delete("/api/boards/" + id + "/job");
  ASSERT_TRUE(drop);
  EXPECT_EQ(json::parse(drop->body)["dropped"], b["job"]);
  const json last = post("EMA");
  EXPECT_EQ(board(id)["waiting"]["script"], "message: EMA");

  ASSERT_TRUE(waitUntil([&] { return board(id)["script"] == "message: EMA"; }, 40s)) << boardsNow();
  ASSERT_TRUE(waitUntil([&] { return board(id)["state"] == "done"; }, 40s)) << boardsNow();
  const json firstJob = json::parse(first->body)["jobs"][0]["job"];
  EXPECT_EQ(json::parse(c->Get("/api/jobs/" + firstJob.dump())->body)["state"], "done");
  EXPECT_EQ(json::parse(c->Get("/api/jobs/" + b["job"].dump())->body)["state"], "dropped");
  EXPECT_EQ(json::parse(c->Get("/api/jobs/" + last["job"].dump())->body)["state"], "done");
  // Two whole streams, one after the other, and nothing between.
  const std::string log = readText(dir / "B1.log");
  const std::regex wholeStream("frames \\d+ decoded");
  const auto decoded = std::distance(std::sregex_iterator(log.begin(), log.end(), wholeStream),
                                     std::sregex_iterator());
  EXPECT_EQ(decoded, 2) << log;
}

// SIGTERM while a board is loading: the block under way is finished, the service ends of its
// own accord, and the state file says the upload was cut.
TEST_F(ServiceFixture, StopsCleanlyAndRecordsTheCutUpload) {
  writeRunningText("long.txt", 8);
  listBoards({"B1"});
  auto boardProcess = startBoard({"--pace"}, "B1");
  startService();
  const std::string id = idOf("B1");
  auto r = client()->Post("/api/show", R"({"script": "long"})", "application/json");
  ASSERT_TRUE(r && r->status == 202);
  ASSERT_TRUE(waitUntil([&] { return board(id)["state"] == "sending"; }, 15s)) << boardsNow();
  service->signal(SIGTERM);
  EXPECT_EQ(service->wait(10s), 0) << serviceLog();
  EXPECT_NE(serviceLog().find("stopped"), std::string::npos) << serviceLog();
  const json state = json::parse(readText(dir / "nelvik-service.state"));
  EXPECT_EQ(state["boards"][id]["result"], "cut") << state.dump();
  EXPECT_EQ(state["boards"][id]["script"], "long.txt");
  // A restart knows it, and keeps its token, which only its owner may read.
  const std::string firstToken = token;
  startService();
  EXPECT_EQ(token, firstToken);
  EXPECT_EQ(fs::status(dir / "nelvik-service.token").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(board(id)["result"], "cut");
  EXPECT_EQ(board(id)["state"], "failed");
}

// What a client draws: the GIF is byte for byte the one nelvik-cli export writes, made again
// only for a new version of the script; the compact frames hold every frame the script plays.
TEST_F(ServiceFixture, PicturesOfAScript) {
  const int frames = framesOf("small.txt");
  std::string out;
  ASSERT_EQ(cli({"export", "small.txt", "small.gif"}, out), 0) << out;
  startService();
  auto c = client();
  auto gif = c->Get("/api/scripts/small/preview.gif");
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->status, 200) << gif->body;
  EXPECT_EQ(gif->get_header_value("Content-Type"), "image/gif");
  EXPECT_TRUE(gif->body == readText(dir / "small.gif")) << "the preview differs from the export";
  EXPECT_EQ(c->Get("/api/scripts/none/preview.gif")->status, 404);

  auto compact = c->Post("/api/frames", platform::cp1257ToUtf8(readText(dir / "small.txt")),
                         "text/plain; charset=utf-8");
  ASSERT_TRUE(compact);
  ASSERT_EQ(compact->status, 200) << compact->body;
  const std::string& b = compact->body;
  ASSERT_EQ(b.size() % 194, 0u);
  int total = 0;
  bool lit = false;
  for (std::size_t at = 0; at < b.size(); at += 194) {
    const int run = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
    EXPECT_GT(run, 0);
    total += run;
    for (std::size_t i = at + 2; i < at + 194; ++i) lit |= b[i] != 0;
  }
  EXPECT_EQ(total, frames);
  EXPECT_TRUE(lit);
}

// A state file that does not read is forgotten: the service starts all the same.
TEST_F(ServiceFixture, StartsWhateverTheStateFileHolds) {
  for (const char* state : {"not json", R"({"boards": {"x": {"blocksSent": "many"}}})",
                            R"({"boards": [1, 2]})", "\xFF\xFE", R"({"nextJob": "x"})",
                            R"({"boards": {"x": {"script": "a.txt", "byHandAt": "soon"}}})"}) {
    std::ofstream(dir / "nelvik-service.state", std::ios::binary) << state;
    startService();
    EXPECT_EQ(boardsNow().size(), 1u) << state << "\n" << serviceLog();
  }
}

// The guards: only the health check goes without the token; a wrong one, a foreign Host, a
// change from another site's page and a body of 2 MiB are refused before anything is done.
TEST_F(ServiceFixture, RefusedRequests) {
  startService();
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    httplib::Headers headers;
    std::string body;
    bool withToken;
    int status;
    const char* names = "";  // what the answer's reason names
  };
  const std::string big(2 * 1024 * 1024, 'x');
  const auto line = [](const json& fields) {
    json body = {{"kind", "static text"}, {"text", "Tere"}, {"seconds", 4}};
    body.update(fields);
    return body.dump();
  };
  const Case cases[] = {
      {"health without a token", "GET", "/api/health", {}, "", false, 200},
      {"no token", "GET", "/api/boards", {}, "", false, 401},
      {"a wrong token", "GET", "/api/boards", {{"Authorization", "Bearer 00"}}, "", false, 401},
      {"a foreign Host", "GET", "/api/boards", {{"Host", "evil.example:8780"}}, "", true, 403},
      {"a foreign Origin",
       "POST",
       "/api/message",
       {{"Origin", "http://evil.example"}},
       R"({"text": "x"})",
       true,
       403},
      {"a cross-site fetch",
       "PUT",
       "/api/scripts/x",
       {{"Sec-Fetch-Site", "cross-site"}},
       "x",
       true,
       403},
      {"a body of 2 MiB", "PUT", "/api/scripts/big", {}, big, true, 413},
      {"a message the code page cannot hold",
       "POST",
       "/api/message",
       {},
       "{\"text\": \"ok \u2192\"}",
       true,
       422},
      {"a message to no such board",
       "POST",
       "/api/message",
       {},
       R"({"text": "x", "boards": ["nowhere"]})",
       true,
       404},
      {"a body that is no JSON", "POST", "/api/show", {}, "script=x", true, 400},
      // A message's fields are read as over MQTT: the same bounds, the same refusals.
      {"seconds out of range",
       "POST",
       "/api/message",
       {},
       R"({"text": "x", "seconds": 0})",
       true,
       400},
      {"seconds not whole",
       "POST",
       "/api/message",
       {},
       R"({"text": "x", "seconds": 2.5})",
       true,
       400},
      {"an unknown then",
       "POST",
       "/api/message",
       {},
       R"({"text": "x", "then": "later"})",
       true,
       400},
      {"an empty list of boards",
       "POST",
       "/api/message",
       {},
       R"({"text": "x", "boards": []})",
       true,
       400},
      {"the token on the page's address", "GET", "/?token=0123", {}, "", false, 401},
      {"an empty list of boards",
       "POST",
       "/api/show",
       {},
       R"({"script": "small", "boards": []})",
       true,
       400,
       "no board chosen"},
      {"seconds that would wrap",
       "POST",
       "/api/line",
       {},
       line({{"seconds", 4294967300}}),
       true,
       400,
       "seconds"},
      {"seconds below nothing",
       "POST",
       "/api/line",
       {},
       line({{"seconds", -1}}),
       true,
       400,
       "seconds"},
      {"an effect past the last",
       "POST",
       "/api/line",
       {},
       line({{"effect", 7}}),
       true,
       400,
       "effect"},
      {"a text of two lines",
       "POST",
       "/api/line",
       {},
       line({{"text", "one\r\ntwo"}}),
       true,
       400,
       "text"},
      {"a font name with a line break",
       "POST",
       "/api/line",
       {},
       line({{"font", "a\nb.ldf"}}),
       true,
       400,
       "font"},
      {"a line within every range",
       "POST",
       "/api/line",
       {},
       line({{"seconds", 9999}, {"effect", 6}}),
       true,
       200,
       "Tere"},
      {"an allowed change", "PUT", "/api/scripts/fine", {}, "x\r\n", true, 201},
  };
  for (const Case& k : cases) {
    auto c = client(k.withToken);
    httplib::Result r = k.method == std::string("GET") ? c->Get(k.path, k.headers)
                        : k.method == std::string("PUT")
                            ? c->Put(k.path, k.headers, k.body, "text/plain")
                            : c->Post(k.path, k.headers, k.body, "application/json");
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
    EXPECT_NE(r->body.find(k.names), std::string::npos) << k.what << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << k.what;
  }
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  EXPECT_FALSE(fs::exists(dir / "big.txt"));

  // The page's address trades the token for a cookie its scripts cannot read.
  auto page = client(false)->Get("/?token=" + token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 303);
  const std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  auto byCookie =
      client(false)->Get("/api/boards", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(byCookie);
  EXPECT_EQ(byCookie->status, 200);

  // Requests without a token are no tries: however many, the right token still gets in.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(client(false)->Get("/api/boards")->status, 401);
  EXPECT_EQ(client()->Get("/api/boards")->status, 200);

  // Wrong tokens over and over: the address waits before its next try is looked at.
  int status = 0;
  for (int i = 0; i < 6; ++i)
    status = client(false)->Get("/api/boards", {{"Authorization", "Bearer 1"}})->status;
  EXPECT_EQ(status, 429);
  // They slow only themselves: the right token, and the cookie, from the same address still get
  // in at once.
  EXPECT_EQ(client()->Get("/api/boards")->status, 200);
  EXPECT_EQ(
      client(false)->Get("/api/boards", {{"Cookie", cookie.substr(0, cookie.find(';'))}})->status,
      200);
}

// HTTPS with a certificate the user gives: the start line names https, the API answers over
// TLS, the cookie is for secure connections only, plain HTTP gets nothing, and a slow client is
// dropped.
TEST_F(ServiceFixture, ServesHttpsWithTheCertificateGiven) {
  std::string out;
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 "
      "-keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  service.reset();
  fs::remove(dir / "serve.log");
  service = std::make_unique<Child>(
      std::vector<std::string>{NELVIK_CLI_PATH, "serve", "--listen", "127.0.0.1:0", "--tls-cert",
                               "cert.pem", "--tls-key", "key.pem"},
      dir, dir / "serve.log");
  std::smatch m;
  const std::regex start("https://127\\.0\\.0\\.1:(\\d+)/\\?token=([0-9a-f]{64})");
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string log = serviceLog();
        return std::regex_search(log, start);
      },
      10s))
      << serviceLog();
  const std::string log = serviceLog();
  ASSERT_TRUE(std::regex_search(log, m, start));
  port = std::stoi(m[1]);
  token = m[2];

  httplib::SSLClient tls("127.0.0.1", port);
  tls.enable_server_certificate_verification(false);
  tls.set_bearer_token_auth(token);
  auto boards = tls.Get("/api/boards");
  ASSERT_TRUE(boards);
  EXPECT_EQ(boards->status, 200);
  tls.set_bearer_token_auth("");
  auto page = tls.Get("/?token=" + token);
  ASSERT_TRUE(page);
  EXPECT_NE(page->get_header_value("Set-Cookie").find("; Secure"), std::string::npos)
      << page->status << " " << page->get_header_value("Set-Cookie");
  auto plain = client()->Get("/api/boards");
  EXPECT_TRUE(!plain || plain->status != 200);

  // Slow clients are dropped once they have had the time a request has, as over plain HTTP:
  // one that sends its handshake's first record a byte every 2 s, and one that sends its
  // request so after the handshake.
  const std::string hello = std::string("\x16\x03\x01\x01\x00", 5) + std::string(256, '\0');
  const std::string request = "GET /api/boards HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::chrono::steady_clock::duration dropped[2];
  std::thread inHandshake([&] { dropped[0] = droppedAfter(port, hello, 2000ms); });
  dropped[1] = droppedAfter(port, request, 2000ms, true);
  inHandshake.join();
  const char* const what[] = {"slow in the handshake", "slow in the request"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(dropped[i], 9s) << what[i];
    EXPECT_LE(dropped[i], 13s) << what[i];
  }
}

// Clients that hold connections. The slow ones are dropped: one that sends half a request and
// stops (after the read timeout), and one that sends a byte every 2 s, each byte well within the
// read timeout (once its whole request has had 10 s). Meanwhile a hundred that connect and say
// nothing do not keep the service from answering others at once, and the clients that are not
// slow are kept longer than that: a keep-alive client with a request every 2.5 s on one
// connection, and a page's event stream.
TEST_F(ServiceFixture, SlowClientsAreDroppedAndOthersKept) {
  startService();
  using Clock = std::chrono::steady_clock;
  const std::string request =
      "GET /api/boards HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  // A head in time and its body of 100 bytes a byte every 2 s.
  const std::string put =
      "PUT /api/scripts/slow HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
      "\r\nContent-Length: 100\r\n\r\n";
  struct Slow {
    const char* what;
    std::string bytes;
    std::size_t atOnce;             // bytes sent at once before the slow ones
    std::chrono::milliseconds gap;  // between bytes; 0: half the request at once, then nothing
    std::chrono::milliseconds notBefore, droppedBy;  // since its first byte
  };
  const Slow slow[] = {
      {"half a request, then nothing", request, 0, 0ms, 4s, 7s},
      {"a byte every 2 s", request, 0, 2000ms, 9s, 13s},
      {"a body a byte every 2 s", put + std::string(100, 'x'), put.size(), 2000ms, 9s, 13s},
  };
  std::vector<Clock::duration> dropped(std::size(slow));
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < std::size(slow); ++i)
    clients.emplace_back([&, i] {
      dropped[i] = droppedAfter(port, slow[i].bytes, slow[i].gap, false, slow[i].atOnce);
    });

  // A keep-alive client: every answer whole and on the one connection, for 12.5 s.
  int keptAnswers = 0;
  clients.emplace_back([&] {
    RawConnection c(port);
    for (int i = 0; i < 6 && c.fd >= 0; ++i) {
      if (i > 0) std::this_thread::sleep_for(2500ms);
      if (!c.send(request)) return;
      const std::string answer = c.receiveAnswer(5s);
      if (answer.rfind("HTTP/1.1 200", 0) != 0) return;
      ++keptAnswers;
    }
  });

  // A page's event stream: the first event at once, the comment that keeps it open at 15 s.
  std::string events;
  clients.emplace_back([&] {
    RawConnection c(port);
    if (c.fd < 0 ||
        !c.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                "\r\n\r\n"))
      return;
    events =
        c.receiveUntil([](const std::string& s) { return s.find(": still here") != s.npos; }, 20s);
  });

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port));
    ASSERT_GE(idle.back()->fd, 0) << i;
  }
  for (const auto wait : {0s, 6s}) {  // at once, and while the slow clients are still there
    std::this_thread::sleep_for(wait);
    const auto start = Clock::now();
    auto r = client()->Get("/api/boards");
    const auto took = Clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(took, 1s);
  }
  for (std::thread& t : clients) t.join();

  for (std::size_t i = 0; i < std::size(slow); ++i) {
    ASSERT_NE(dropped[i], Clock::duration::max()) << slow[i].what << ": still connected";
    EXPECT_GE(dropped[i], slow[i].notBefore) << slow[i].what;
    EXPECT_LE(dropped[i], slow[i].droppedBy) << slow[i].what;
  }
  EXPECT_FALSE(fs::exists(dir / "slow.txt"));
  EXPECT_EQ(keptAnswers, 6);
  EXPECT_NE(events.find("event: boards"), std::string::npos) << events;
  EXPECT_NE(events.find(": still here"), std::string::npos) << events;
}

// The limits hold however the bytes come: a head over 16 KiB (in one piece, a byte at a time,
// or as thousands of short lines) is 431, a body over 1 MiB is 413 whether it gives its length
// or comes in chunks (and nothing is stored), and every refusal says why in JSON. Within the
// limits, a chunked body and a form-encoded one are taken as any other.
TEST_F(ServiceFixture, LimitsHoldHoweverTheBytesCome) {
  startService();
  const std::string head = "Host: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n";
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "X-Line: " + std::to_string(i) + "\r\n";
  const auto chunked = [](std::size_t bytes) {
    std::string out;
    for (std::size_t sent = 0; sent < bytes; sent += 64 * 1024)
      out += "10000\r\n" + std::string(64 * 1024, 'x') + "\r\n";
    return out + "0\r\n\r\n";
  };
  struct Raw {
    const char* what;
    std::string bytes;
    std::size_t piece;  // sent this many bytes at a time; 0: all at once
    int status;
  };
  const Raw cases[] = {
      {"5000 header lines", "GET /api/boards HTTP/1.1\r\n" + head + lines + "\r\n", 0, 431},
      {"5000 header lines a byte at a time", "GET /api/boards HTTP/1.1\r\n" + head + lines + "\r\n",
       1, 431},
      {"a path of 17 KB", "GET /" + std::string(17000, 'a') + " HTTP/1.1\r\n" + head + "\r\n", 0,
       431},
      {"a chunked body of 2 MiB",
       "PUT /api/scripts/chunked HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\n" +
           chunked(2 * 1024 * 1024),
       0, 413},
      {"a chunked body in small chunks",
       "PUT /api/scripts/pieces HTTP/1.1\r\n" + head +
           "Transfer-Encoding: chunked\r\n\r\n3\r\nab\n\r\n2\r\ncd\r\n0\r\n\r\n",
       1, 201},
      {"a form-encoded body of 9 KiB",
       "PUT /api/scripts/form HTTP/1.1\r\n" + head +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9218\r\n\r\n" +
           std::string(9216, 'x') + "\r\n",
       0, 201},
      {"no HTTP", "HELLO\r\n\r\n", 0, 400},
  };
  for (const Raw& k : cases) {
    RawConnection c(port);
    ASSERT_GE(c.fd, 0) << k.what;
    const std::size_t piece = k.piece ? k.piece : k.bytes.size();
    for (std::size_t at = 0; at < k.bytes.size() && c.send(k.bytes.substr(at, piece));
         at += piece) {
    }
    const std::string answer = c.receiveAnswer(10s);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(k.status)) << k.what << answer;
    if (k.status >= 400) {
      const json body = json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
      EXPECT_TRUE(body.is_object() && body["error"].is_string()) << k.what << ": " << answer;
    }
  }
  // A client that waits to be told before it sends its body is told to go on.
  RawConnection waits(port);
  ASSERT_TRUE(waits.send("PUT /api/scripts/told HTTP/1.1\r\n" + head +
                         "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  EXPECT_EQ(
      waits.receiveUntil([](const std::string& s) { return s.find("\r\n\r\n") != s.npos; }, 5s),
      "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(waits.send("x\r\n\r"));
  EXPECT_EQ(waits.receiveAnswer(5s).substr(0, 12), "HTTP/1.1 201");

  EXPECT_FALSE(fs::exists(dir / "chunked.txt"));
  EXPECT_EQ(readText(dir / "pieces.txt"), "ab\ncd");
  EXPECT_TRUE(fs::exists(dir / "form.txt"));
}

// More connections than the service may hold (its open files limited to 256): the oldest idle
// ones that never showed the token make room; a connection that showed it is kept, and a new
// one with the token gets in.
TEST_F(ServiceFixture, ConnectionsBeyondTheCapDropTheOldestStrangers) {
  startService({}, {"/usr/bin/prlimit", "--nofile=256:256"});
  const std::string request =
      "GET /api/boards HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  RawConnection known(port);
  ASSERT_TRUE(known.send(request));
  ASSERT_EQ(known.receiveAnswer(5s).rfind("HTTP/1.1 200", 0), 0u);
  std::vector<std::unique_ptr<RawConnection>> strangers;
  for (int i = 0; i < 400; ++i) {
    strangers.push_back(std::make_unique<RawConnection>(port));
    ASSERT_GE(strangers.back()->fd, 0) << i;
  }
  const auto r = client()->Get("/api/boards");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(strangers.front()->closedWithin(1s));
  EXPECT_FALSE(strangers.back()->closedWithin(100ms));
  ASSERT_TRUE(known.send(request));
  EXPECT_EQ(known.receiveAnswer(5s).rfind("HTTP/1.1 200", 0), 0u);
}

// The page's extras: its icon, no Referer to other sites, and at most one range (more: the
// whole file, once).
TEST_F(ServiceFixture, ThePageIconAndRanges) {
  startService();
  auto c = client();
  const auto icon = c->Get("/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/x-icon");
  EXPECT_EQ(icon->body.substr(0, 4), std::string("\0\0\1\0", 4));
  const auto whole = c->Get("/app.js");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->get_header_value("Referrer-Policy"), "no-referrer");
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 1500; ++i) ranges += ",0-";
  const auto many = c->Get("/app.js", {{"Range", ranges}});
  ASSERT_TRUE(many);
  EXPECT_EQ(many->status, 200);
  EXPECT_EQ(many->body.size(), whole->body.size());
}

// The temporary files a write killed halfway left beside its file go at the next start; a
// fresh one (a save under way in the desktop program) and names not of ours stay.
TEST_F(ServiceFixture, LeftoversOfAKilledWriteGoAtStart) {
  struct Leftover {
    const char* name;
    bool old;
    bool removed;
  };
  const Leftover files[] = {
      {".small.txt.nelvik-0a1b2c3d4e", true, true},
      {".\xC3\x95htu.txt.nelvik-zzzzzzzzzz", true, true},
      {".small.txt.nelvik-0a1b2c3d4f", false, false},
      {".small.txt.nelvik-0A1B2C3D4E", true, false},
      {"small.txt.nelvik-0a1b2c3d4e", true, false},
      {".small.txt.nelvik-0a1b2c3d4", true, false},
  };
  for (const Leftover& f : files) {
    std::ofstream(dir / f.name) << "x";
    if (f.old) fs::last_write_time(dir / f.name, fs::file_time_type::clock::now() - 2min);
  }
  startService();
  for (const Leftover& f : files) EXPECT_EQ(fs::exists(dir / f.name), !f.removed) << f.name;
}

// The service takes a board's port lock where the CLI (and the desktop program) take theirs
// (the unit lets it write /run/lock for this): while the service loads a board, an upload from
// the CLI to it is refused at once instead of mixing its bytes in.
TEST_F(ServiceFixture, ThePortLockIsSharedWithTheCli) {
  listBoards({"B1"});
  auto boardProcess = startBoard({"--pace"}, "B1");
  startService();
  const std::string id = idOf("B1");
  auto r = client()->Post("/api/boards/" + id + "/show", R"({"script": "small.txt"})",
                          "application/json");
  ASSERT_TRUE(r && r->status == 202);
  ASSERT_TRUE(waitUntil([&] { return board(id)["state"] == "erasing"; }, 5s)) << boardsNow();
  std::string out;
  EXPECT_EQ(cli({"upload", "small.txt", "--device", (dir / "B1").string()}, out), 1) << out;
  EXPECT_NE(out.find("Com port kasutusel"), std::string::npos) << out;
  ASSERT_TRUE(waitUntil([&] { return board(id)["state"] == "done"; }, 40s)) << boardsNow();
  EXPECT_EQ(board(id)["result"], "done");
}

}  // namespace
}  // namespace nelvik
