// nelvik-cli serve as a client meets it: the real service in a folder with the demo and the
// program's fonts, on 127.0.0.1 on a port the system picks, stopped by its pid.
//   BM_BoardsRequest  GET /api/boards on one keep-alive connection; counters p50 and p99 (ms)
//   BM_Idle           the service left alone for 10 s: its CPU seconds, scaled to a minute, and
//                     its resident memory after the demo's preview GIF was made (MB)
#include <httplib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RunningService {
  nelvik::testing::TempDir dir{"nelvik_service_bench"};
  std::unique_ptr<nelvik::testing::Child> child;
  int port = 0;
  std::string token;

  RunningService() {
    fs::copy_file(fs::path(NELVIK_SOURCE_DIR) / "demo/demo.txt", dir.path / "demo.txt");
    fs::copy_file(fs::path(NELVIK_SOURCE_DIR) / "demo/logo.png", dir.path / "logo.png");
    for (const auto& f : fs::directory_iterator(NELVIK_FONT_DIR))
      if (f.path().extension() == ".ldf") fs::copy_file(f.path(), dir.path / f.path().filename());
    child = std::make_unique<nelvik::testing::Child>(
        std::vector<std::string>{NELVIK_CLI_PATH, "serve", "--listen", "127.0.0.1:0"}, dir.path,
        dir.path / "serve.log");
    const std::regex start("http://127\\.0\\.0\\.1:(\\d+)/\\?token=([0-9a-f]{64})");
    for (int i = 0; i < 200 && port == 0; ++i) {
      std::ifstream in(dir.path / "serve.log");
      std::stringstream text;
      text << in.rdbuf();
      const std::string log = text.str();
      std::smatch m;
      if (std::regex_search(log, m, start)) {
        port = std::stoi(m[1]);
        token = m[2];
      } else {
        std::this_thread::sleep_for(50ms);
      }
    }
  }

  // utime + stime of the service in seconds, and its resident memory in MB.
  double cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(child->pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  double residentMb() const {
    std::ifstream in("/proc/" + std::to_string(child->pid()) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
  }
};

void BM_BoardsRequest(benchmark::State& state) {
  RunningService service;
  if (!service.port) return state.SkipWithError("the service did not start");
  httplib::Client client("127.0.0.1", service.port);
  client.set_keep_alive(true);
  client.set_bearer_token_auth(service.token);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = client.Get("/api/boards");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!r || r->status != 200) return state.SkipWithError("a request failed");
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_BoardsRequest)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_Idle(benchmark::State& state) {
  RunningService service;
  if (!service.port) return state.SkipWithError("the service did not start");
  httplib::Client client("127.0.0.1", service.port);
  client.set_bearer_token_auth(service.token);
  client.set_read_timeout(60);
  auto gif = client.Get("/api/scripts/demo/preview.gif");
  if (!gif || gif->status != 200) return state.SkipWithError("no preview of the demo");
  std::this_thread::sleep_for(1s);
  for (auto _ : state) {
    const double before = service.cpuSeconds();
    std::this_thread::sleep_for(10s);
    state.counters["cpu_s_per_minute"] = (service.cpuSeconds() - before) * 6;
  }
  state.counters["rss_mb"] = service.residentMb();
}
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
