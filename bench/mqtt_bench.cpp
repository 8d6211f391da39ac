// nelvik-cli serve over MQTT as a smart home or a fleet meets it: Debian's mosquitto broker
// started by the bench on 127.0.0.1 on a port it picks (its own config) and killed by its pid,
// the real services (service_process.h) with the demo's folder and paced boards, and the bench's
// own client on libmosquitto, which publishes the requests and follows the boards' retained
// state.
//   BM_MessageToFirstByte  BASE/boards/ID/message to one board: from just before the bench's
//                          mosquitto_publish to the first byte of the upload (the erase packet)
//                          on the board's paced line, that is when the simulated board's paced
//                          read took it from the pseudo-terminal (target: under 100 ms).
//                          Counters: p50_ms, max_ms.
//   BM_FleetMessage        nelvik/all/message to two services with three paced boards each.
//                          Floor: one board's line floor, the 5 s erase pause + the message's
//                          blocks x 256 x 11 / 57600 s. Counters: ratio (the last of the six
//                          boards' last byte on its line, from the publish, against the floor;
//                          target at most 1.10), done_ratio (until the last board's retained
//                          state said done), first_byte_ms (the last board to begin), then
//                          idle_cpu_s_a_minute: a service's CPU seconds, left alone for 30 s
//                          after the messages (the two services' average), x 2.
#include <mosquitto.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/stream_image.h"
#include "device/upload.h"
#include "platform/line.h"
#include "service/folder.h"
#include "service_process.h"
#include "tests/ser2net_server.h"

namespace {

using namespace std::chrono_literals;
using nelvik::bench::Clock;
using nelvik::bench::RunningService;
using json = nlohmann::json;

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";

struct Broker {
  nelvik::testing::TempDir dir{"nelvik_mqtt_bench"};
  int port = nelvik::testing::freeLoopbackPort();
  std::unique_ptr<nelvik::testing::Child> child;

  Broker() {
    std::ofstream(dir.path / "broker.conf") << "listener " << port << " 127.0.0.1\n"
                                            << "allow_anonymous true\npersistence false\n";
    child = std::make_unique<nelvik::testing::Child>(
        std::vector<std::string>{kMosquitto, "-c", (dir.path / "broker.conf").string()}, dir.path,
        dir.path / "broker.log");
    for (int i = 0; i < 200 && !running(); ++i) std::this_thread::sleep_for(50ms);
  }
  bool running() const {
    return nelvik::bench::readWhole(dir.path / "broker.log").find("running") != std::string::npos;
  }
  std::string address() const { return "mqtt://127.0.0.1:" + std::to_string(port); }
};

// The bench's own client: publishes, and notes when each board's retained state says done
// after it was busy (erasing or sending) since the last arm().
class Client {
 public:
  explicit Client(int port) {
    mosquitto_lib_init();
    m_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void*, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, "nelvik/+/boards/+/state", 1);
    });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      static_cast<Client*>(self)->state(msg);
    });
    connected_ = mosquitto_connect(m_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                 mosquitto_loop_start(m_) == MOSQ_ERR_SUCCESS;
  }
  ~Client() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
    mosquitto_lib_cleanup();
  }
  bool connected() const { return connected_; }

  void arm() {
    std::lock_guard lock(mutex_);
    boards_.clear();
  }
  // Publishes and returns the time just before the publish.
  Clock::time_point publish(const std::string& topic, const std::string& payload) {
    const Clock::time_point at = Clock::now();
    mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                      1, false);
    return at;
  }
  struct Board {
    bool busy = false;
    std::optional<Clock::time_point> done;
    std::uint32_t blocks = 0;
  };
  // Waits until `count` boards have said done since arm(); the figures of those that began, by
  // state topic.
  std::map<std::string, Board> waitDone(std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] {
      return std::count_if(boards_.begin(), boards_.end(), [](const auto& b) {
               return b.second.done.has_value();
             }) >= static_cast<long>(count);
    });
    return boards_;
  }

 private:
  void state(const mosquitto_message* msg) {
    const Clock::time_point now = Clock::now();
    const json s = json::parse(
        std::string(static_cast<const char*>(msg->payload), std::size_t(msg->payloadlen)), nullptr,
        false);
    if (!s.is_object()) return;
    const std::string state = s.value("state", "");
    std::lock_guard lock(mutex_);
    const bool busy = state == "erasing" || state == "sending";
    if (!busy && !boards_.contains(msg->topic)) return;  // a board no upload has begun on
    Board& b = boards_[msg->topic];
    if (busy) b.busy = true;
    if (state == "done" && b.busy && !b.done) {
      b.done = now;
      b.blocks = s.value("blocksSent", 0u);
      changed_.notify_all();
    }
  }

  mosquitto* m_ = nullptr;
  bool connected_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Board> boards_;
};

double floorSeconds(std::uint32_t blocks) {
  return nelvik::device::kEraseTicks * 0.01 +
         nelvik::platform::lineSeconds(std::uint64_t{blocks} * nelvik::device::kBlockBytes);
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_MessageToFirstByte(benchmark::State& state) {
  if (!std::filesystem::exists(kMosquitto)) return state.SkipWithError("no mosquitto");
  Broker broker;
  if (!broker.running()) return state.SkipWithError("the broker did not start");
  RunningService service(1, {"--mqtt", broker.address(), "--name", "a", "--no-ha"},
                         "mqtt: connected");
  if (!service.port) return state.SkipWithError(("no service: " + service.log()).c_str());
  Client client(broker.port);
  if (!client.connected()) return state.SkipWithError("the bench's client did not connect");
  std::this_thread::sleep_for(500ms);
  nelvik::bench::PacedBoard& board = *service.boards.front();
  const std::string topic =
      "nelvik/a/boards/" + nelvik::service::boardId(board.path()) + "/message";
  std::vector<double> latencies;
  for (auto _ : state) {
    board.reset();
    client.arm();
    const Clock::time_point sent =
        client.publish(topic, R"({"text": "Tere", "then": "stay", "seconds": 1})");
    if (!board.waitForBytes(1)) return state.SkipWithError("no byte came");
    const double latency = ms(board.figures().firstByte - sent);
    latencies.push_back(latency);
    state.SetIterationTime(latency / 1000);
    // The upload runs to its end before the next message.
    if (!board.waitForStream(60s) || client.waitDone(1, 20s).size() != 1)
      return state.SkipWithError(("the message was not shown: " + service.log()).c_str());
    std::fprintf(stderr, "MessageToFirstByte: %.1f ms (load %.2f)\n", latency,
                 nelvik::bench::loadAverage());
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["max_ms"] = latencies.back();
  state.counters["load"] = nelvik::bench::loadAverage();
}
BENCHMARK(BM_MessageToFirstByte)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FleetMessage(benchmark::State& state) {
  if (!std::filesystem::exists(kMosquitto)) return state.SkipWithError("no mosquitto");
  Broker broker;
  if (!broker.running()) return state.SkipWithError("the broker did not start");
  std::vector<std::unique_ptr<RunningService>> services;
  for (const char* name : {"a", "b"}) {
    services.push_back(std::make_unique<RunningService>(
        3, std::vector<std::string>{"--mqtt", broker.address(), "--name", name, "--no-ha"},
        "mqtt: connected"));
    if (!services.back()->port)
      return state.SkipWithError(("no service: " + services.back()->log()).c_str());
  }
  Client client(broker.port);
  if (!client.connected()) return state.SkipWithError("the bench's client did not connect");
  std::this_thread::sleep_for(500ms);
  double ratio = 0, doneRatio = 0, firstByte = 0, load = 0;
  for (auto _ : state) {
    for (auto& s : services)
      for (auto& b : s->boards) b->reset();
    client.arm();
    const double loadBefore = nelvik::bench::loadAverage();
    const Clock::time_point sent =
        client.publish("nelvik/all/message", R"({"text": "Kõigile", "then": "stay"})");
    Clock::time_point lastByte = sent, lastFirst = sent;
    for (auto& s : services) {
      for (auto& b : s->boards) {
        if (!b->waitForStream(60s)) return state.SkipWithError("a board did not decode it");
        lastByte = std::max(lastByte, b->figures().lastByte);
        lastFirst = std::max(lastFirst, b->figures().firstByte);
      }
    }
    const auto done = client.waitDone(6, 20s);
    Clock::time_point lastDone = sent;
    std::uint32_t blocks = 0;
    for (const auto& [topic, b] : done) {
      if (!b.done) return state.SkipWithError(("no done from " + topic).c_str());
      lastDone = std::max(lastDone, *b.done);
      blocks = std::max(blocks, b.blocks);
    }
    if (done.size() != 6) return state.SkipWithError("not every board said done");
    const double floor = floorSeconds(blocks);
    const double board = std::chrono::duration<double>(lastByte - sent).count();
    const double said = std::chrono::duration<double>(lastDone - sent).count();
    state.SetIterationTime(board);
    ratio += board / floor;
    doneRatio += said / floor;
    firstByte += ms(lastFirst - sent);
    load += (loadBefore + nelvik::bench::loadAverage()) / 2;
    std::fprintf(stderr,
                 "FleetMessage: 2 services x 3 boards, %u blocks each, floor %.3f s; the last "
                 "board began at %.1f ms; last byte %.3f s (ratio %.4f); all said done %.3f s "
                 "(ratio %.4f); load %.2f -> %.2f\n",
                 blocks, floor, ms(lastFirst - sent), board, board / floor, said, said / floor,
                 loadBefore, nelvik::bench::loadAverage());
  }
  const auto average = benchmark::Counter::kAvgIterations;
  state.counters["ratio"] = benchmark::Counter(ratio, average);
  state.counters["done_ratio"] = benchmark::Counter(doneRatio, average);
  state.counters["first_byte_ms"] = benchmark::Counter(firstByte, average);
  state.counters["load"] = benchmark::Counter(load, average);
  double before = 0, after = 0;
  for (auto& s : services) before += s->cpuSeconds();
  std::this_thread::sleep_for(30s);
  for (auto& s : services) after += s->cpuSeconds();
  state.counters["idle_cpu_s_a_minute"] = (after - before) / double(services.size()) * 2;
}
BENCHMARK(BM_FleetMessage)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
