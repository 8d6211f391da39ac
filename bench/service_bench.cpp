// nelvik-cli serve as a client meets it: the real service (service_process.h) with the demo and
// the program's fonts, three simulated paced boards in its list of boards.
//   BM_BoardsRequest  GET /api/boards on one keep-alive connection; counters p50 and p99 (ms)
//   BM_Show/pages:N   POST /api/show of the demo to the three boards while N pages follow
//                     /api/events. Floor: one board's line floor, the 5 s erase pause + blocks
//                     x 256 x 11 / 57600 s. Counters: ratio (the last board's last byte on its
//                     paced line, from the request, against the floor; target at most 1.05),
//                     done_ratio (until /api/boards says done everywhere), core (the service's
//                     CPU seconds over the seconds of the show: 0.10 is a tenth of a core),
//                     events (those each page received), peak_mb (the most resident memory the
//                     service ever had, VmHWM, the demo's preview GIF made before the show),
//                     load (the machine's load average)
//   BM_Idle           the service left alone for a minute after the demo's preview GIF was made:
//                     its CPU seconds in that minute, its resident memory now and at its peak (MB)
//   BM_Slowloris      1000 clients that each send a header byte every 2 s and connect again
//                     when dropped, for 15 s; meanwhile GET /api/boards with the token on a new
//                     connection every 50 ms: median_ms and max_ms (targets 50 and 500), peak_mb
//   BM_HeaderStreams  16 clients without the token streaming header lines as fast as they can
//                     for 8 s, connecting again when refused: the service's peak_mb (target 64)
//   BM_IdleConnections 2000 keep-alive connections, each after one request, left idle: rss_mb
//                     (target 64) and GET /api/boards on a new connection meanwhile, max_ms
//                     (target 50)
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/command_packet.h"
#include "device/stream_image.h"
#include "device/upload.h"
#include "platform/line.h"
#include "service_process.h"

namespace {

using namespace std::chrono_literals;
using nelvik::bench::Clock;
using nelvik::bench::RunningService;
using json = nlohmann::json;

httplib::Client clientOf(const RunningService& service) {
  httplib::Client client("127.0.0.1", service.port);
  client.set_keep_alive(true);
  client.set_bearer_token_auth(service.token);
  client.set_read_timeout(60);
  return client;
}

// Sockets of the bench's own, as many as the system lets it have.
void raiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void BM_BoardsRequest(benchmark::State& state) {
  RunningService service(3);
  if (!service.port) return state.SkipWithError("the service did not start");
  httplib::Client client = clientOf(service);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto r = client.Get("/api/boards");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!r || r->status != 200) return state.SkipWithError("a request failed");
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["load"] = nelvik::bench::loadAverage();
}
BENCHMARK(BM_BoardsRequest)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// N pages following /api/events, each a plain socket read on one thread of the bench (so the
// bench's own clients cost the service no more than a browser's would).
class EventPages {
 public:
  EventPages(int count, int port, const std::string& token) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      const std::string request =
          "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
          "\r\nAuthorization: Bearer " + token + "\r\nAccept: text/event-stream\r\n\r\n";
      if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
        ::close(fd);
        continue;
      }
      fds_.push_back(pollfd{fd, POLLIN, 0});
      events_.push_back(0);
      tails_.emplace_back();
    }
    reader_ = std::thread([this] { read(); });
  }
  ~EventPages() {
    stop_ = true;
    reader_.join();
    for (const pollfd& p : fds_) ::close(p.fd);
  }
  int open() const { return static_cast<int>(fds_.size()); }
  // The pages still open, and the "event: boards" each received on average.
  int following() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(fds_.begin(), fds_.end(), [](const pollfd& p) { return p.fd >= 0; }));
  }
  double eventsEach() {
    std::lock_guard lock(mutex_);
    double sum = 0;
    for (long n : events_) sum += double(n);
    return events_.empty() ? 0 : sum / double(events_.size());
  }

 private:
  void read() {
    char buffer[65536];
    while (!stop_) {
      if (::poll(fds_.data(), fds_.size(), 100) <= 0) continue;
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i].fd < 0 || !(fds_[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds_[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(fds_[i].fd);
          fds_[i].fd = -1;  // poll skips it from now on
          continue;
        }
        // Events counted across reads: the tail keeps a word cut between two of them.
        std::string& text = tails_[i];
        text.append(buffer, static_cast<std::size_t>(n));
        const std::string word = "event: boards";
        for (std::size_t at = text.find(word); at != std::string::npos;
             at = text.find(word, at + word.size()))
          ++events_[i];
        if (text.size() > word.size()) text.erase(0, text.size() - word.size() + 1);
      }
    }
  }

  std::vector<pollfd> fds_;
  std::vector<long> events_;
  std::vector<std::string> tails_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

void BM_Show(benchmark::State& state) {
  raiseFileLimit();
  const int pageCount = static_cast<int>(state.range(0));
  RunningService service(3);
  if (!service.port) return state.SkipWithError("the service did not start");
  httplib::Client client = clientOf(service);
  // The demo loaded as the page loads it: its preview made, so the peak memory counts it too.
  auto gif = client.Get("/api/scripts/demo/preview.gif");
  if (!gif || gif->status != 200) return state.SkipWithError("no preview of the demo");
  double ratio = 0, doneRatio = 0, core = 0, events = 0, load = 0;
  for (auto _ : state) {
    for (auto& b : service.boards) b->reset();
    EventPages pages(pageCount, service.port, service.token);
    if (pages.open() != pageCount) return state.SkipWithError("a page could not connect");
    std::this_thread::sleep_for(1s);  // the pages' first events are in
    const double loadBefore = nelvik::bench::loadAverage();
    const double cpuBefore = service.cpuSeconds();
    const Clock::time_point start = Clock::now();
    auto r = client.Post("/api/show", R"({"script": "demo"})", "application/json");
    if (!r || r->status != 202) return state.SkipWithError("the show was not taken");
    for (auto& b : service.boards)
      if (!b->waitForStream(120s)) return state.SkipWithError("a board did not decode the stream");
    const Clock::time_point streamsIn = Clock::now();
    const double cpu = service.cpuSeconds() - cpuBefore;
    // The service's own word that every board is done (asked only now, so the asking is not
    // in the CPU above).
    std::uint32_t blocks = 0;
    Clock::time_point done;
    for (int tries = 0; tries < 2000; ++tries) {
      auto list = client.Get("/api/boards");
      done = Clock::now();
      if (!list || list->status != 200) return state.SkipWithError("GET /api/boards failed");
      bool all = true;
      const json answer = json::parse(list->body);
      for (const json& b : answer["boards"]) {
        if (!b.value("ticked", false)) continue;
        all = all && b.value("state", "") == "done";
        blocks = b.value("blocksSent", 0u);
      }
      if (all) break;
      std::this_thread::sleep_for(5ms);
    }
    Clock::time_point lastByte = start;
    for (auto& b : service.boards) lastByte = std::max(lastByte, b->figures().lastByte);
    const double floor =
        nelvik::device::kEraseTicks * 0.01 +
        nelvik::platform::lineSeconds(std::uint64_t{blocks} * nelvik::device::kBlockBytes);
    const double board = std::chrono::duration<double>(lastByte - start).count();
    const double said = std::chrono::duration<double>(done - start).count();
    const double wall = std::chrono::duration<double>(streamsIn - start).count();
    state.SetIterationTime(board);
    ratio += board / floor;
    doneRatio += said / floor;
    core += cpu / wall;
    events += pages.eventsEach();
    load += (loadBefore + nelvik::bench::loadAverage()) / 2;
    std::fprintf(stderr,
                 "Show/pages:%d: 3 boards, %u blocks each, floor %.3f s; last byte %.3f s (ratio "
                 "%.4f), all done %.3f s (ratio %.4f); service CPU %.3f s in %.3f s (%.1f%% of a "
                 "core); %.1f events a page, %d of %d pages open; load %.2f -> %.2f\n",
                 pageCount, blocks, floor, board, board / floor, said, said / floor, cpu, wall,
                 100 * cpu / wall, pages.eventsEach(), pages.following(), pageCount, loadBefore,
                 nelvik::bench::loadAverage());
  }
  const auto average = benchmark::Counter::kAvgIterations;
  state.counters["ratio"] = benchmark::Counter(ratio, average);
  state.counters["done_ratio"] = benchmark::Counter(doneRatio, average);
  state.counters["core"] = benchmark::Counter(core, average);
  state.counters["events"] = benchmark::Counter(events, average);
  state.counters["load"] = benchmark::Counter(load, average);
  state.counters["peak_mb"] = service.peakMemoryMb();
  state.counters["rss_mb"] = service.memoryMb();
}
BENCHMARK(BM_Show)
    ->ArgName("pages")
    ->Arg(0)
    ->Arg(50)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_Idle(benchmark::State& state) {
  RunningService service(3);
  if (!service.port) return state.SkipWithError("the service did not start");
  httplib::Client client = clientOf(service);
  auto gif = client.Get("/api/scripts/demo/preview.gif");
  if (!gif || gif->status != 200) return state.SkipWithError("no preview of the demo");
  std::this_thread::sleep_for(1s);
  for (auto _ : state) {
    const double before = service.cpuSeconds();
    state.counters["load"] = nelvik::bench::loadAverage();
    std::this_thread::sleep_for(60s);
    state.counters["cpu_s_a_minute"] = service.cpuSeconds() - before;
  }
  state.counters["rss_mb"] = service.memoryMb();
  state.counters["peak_mb"] = service.peakMemoryMb();
}
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kSecond);

// Milliseconds of GET /api/boards with the token, each on a new connection, every 50 ms until
// `until`, sorted.
std::vector<double> tokenRequests(const RunningService& service, Clock::time_point until) {
  std::vector<double> ms;
  while (Clock::now() < until) {
    httplib::Client client("127.0.0.1", service.port);
    client.set_bearer_token_auth(service.token);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    const auto start = Clock::now();
    auto r = client.Get("/api/boards");
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ms.push_back(r && r->status == 200 ? took : 1e6);
    std::this_thread::sleep_for(50ms);
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

void BM_Slowloris(benchmark::State& state) {
  raiseFileLimit();
  RunningService service(0);
  if (!service.port) return state.SkipWithError("the service did not start");
  constexpr int kClients = 1000;
  const std::string head = "GET /api/boards HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<long> dropped{0};
    // Each client: its socket and how far into its endless head it is.
    std::thread slow([&] {
      std::vector<int> fds(kClients, -1);
      std::vector<std::size_t> sent(kClients, 0);
      const Clock::time_point begin = Clock::now();
      std::vector<Clock::time_point> next(kClients);
      for (int i = 0; i < kClients; ++i) next[i] = begin + i * 2000ms / kClients;
      char sink[4096];
      while (!stop) {
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < kClients; ++i) {
          if (fds[i] >= 0) {
            pollfd p{fds[i], POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && ::recv(fds[i], sink, sizeof sink, MSG_DONTWAIT) <= 0) {
              ::close(fds[i]);
              fds[i] = -1;
              ++dropped;
            }
          }
          if (fds[i] < 0) {
            fds[i] = connectTo(service.port);
            sent[i] = 0;
          }
          if (fds[i] < 0 || now < next[i]) continue;
          const std::size_t at = sent[i]++;
          const char byte = at < head.size() ? head[at] : "X-a: b\r\n"[(at - head.size()) % 8];
          if (::send(fds[i], &byte, 1, MSG_NOSIGNAL) != 1) {
            ::close(fds[i]);
            fds[i] = -1;
          }
          next[i] = now + 2s;
        }
        std::this_thread::sleep_for(10ms);
      }
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
    });
    std::this_thread::sleep_for(3s);  // every client connected and sending
    const std::vector<double> ms = tokenRequests(service, Clock::now() + 15s);
    stop = true;
    slow.join();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["dropped"] = double(dropped);
  }
  state.counters["peak_mb"] = service.peakMemoryMb();
  state.counters["load"] = nelvik::bench::loadAverage();
}
BENCHMARK(BM_Slowloris)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HeaderStreams(benchmark::State& state) {
  RunningService service(0);
  if (!service.port) return state.SkipWithError("the service did not start");
  const double idle = service.memoryMb();
  for (auto _ : state) {
    std::vector<std::thread> streams;
    std::atomic<long> refused{0};
    const Clock::time_point until = Clock::now() + 8s;
    for (int i = 0; i < 16; ++i)
      streams.emplace_back([&] {
        std::string lines = "GET /api/boards HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int n = 0; n < 200; ++n) lines += "X-Line: 0123456789abcdef\r\n";
        while (Clock::now() < until) {
          const int fd = connectTo(service.port);
          if (fd < 0) continue;
          while (Clock::now() < until &&
                 ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) == ssize_t(lines.size())) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) break;  // refused
          }
          ++refused;
          ::close(fd);
        }
      });
    for (std::thread& t : streams) t.join();
    state.counters["connections"] = double(refused);
  }
  state.counters["idle_mb"] = idle;
  state.counters["peak_mb"] = service.peakMemoryMb();
  state.counters["rss_mb"] = service.memoryMb();
}
BENCHMARK(BM_HeaderStreams)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleConnections(benchmark::State& state) {
  raiseFileLimit();
  RunningService service(0);
  if (!service.port) return state.SkipWithError("the service did not start");
  const std::string request =
      "GET /api/boards HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + service.token +
      "\r\n\r\n";
  for (auto _ : state) {
    std::vector<int> fds;
    for (int i = 0; i < 2000; ++i) {
      const int fd = connectTo(service.port);
      if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) break;
      fds.push_back(fd);
    }
    char sink[4096];
    for (int fd : fds) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) > 0) (void)::recv(fd, sink, sizeof sink, 0);
    }
    const std::vector<double> ms = tokenRequests(service, Clock::now() + 2s);
    state.counters["open"] = double(fds.size());
    state.counters["rss_mb"] = service.memoryMb();
    state.counters["max_ms"] = ms.back();
    for (int fd : fds) ::close(fd);
  }
  state.counters["peak_mb"] = service.peakMemoryMb();
}
BENCHMARK(BM_IdleConnections)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
