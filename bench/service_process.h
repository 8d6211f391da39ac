// nelvik-cli serve for the service benchmarks: the real program in a folder of its own with the
// demo, its logo and the program's fonts, its list of boards naming simulated paced boards
// (paced_board.h), on 127.0.0.1 on a port the system picks, killed by its pid at the end. With
// what the benchmarks read of it: its CPU seconds, its memory now and at its peak, and the
// machine's load.
// For a benchmark built with NELVIK_SOURCE_DIR, NELVIK_FONT_DIR and NELVIK_CLI_PATH.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "paced_board.h"
#include "tests/child_process.h"
#include "tests/temp_dir.h"

namespace nelvik::bench {

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The load average of the last minute (the machine is shared: the figures are read with it).
inline double loadAverage() {
  std::istringstream in(readWhole("/proc/loadavg"));
  double one = 0;
  in >> one;
  return one;
}

struct RunningService {
  testing::TempDir dir{"nelvik_service_bench"};
  std::vector<std::unique_ptr<PacedBoard>> boards;
  std::unique_ptr<testing::Child> child;
  int port = 0;
  std::string token;

  // `boardCount` paced boards, every one ticked; `extra`: more arguments of serve. Waits for the
  // start line (port stays 0 when it never came) and for `ready` in the log, when given.
  explicit RunningService(int boardCount = 0, const std::vector<std::string>& extra = {},
                          const std::string& ready = "") {
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(NELVIK_SOURCE_DIR) / "demo/demo.txt", dir.path / "demo.txt");
    fs::copy_file(fs::path(NELVIK_SOURCE_DIR) / "demo/logo.png", dir.path / "logo.png");
    for (const auto& f : fs::directory_iterator(NELVIK_FONT_DIR))
      if (f.path().extension() == ".ldf") fs::copy_file(f.path(), dir.path / f.path().filename());
    std::ofstream list(dir.path / "nelvik-targets.list", std::ios::binary);
    list << "- COMPORT\n";
    for (int i = 0; i < boardCount; ++i) {
      boards.push_back(std::make_unique<PacedBoard>());
      list << "+ " << boards.back()->path() << "\n";
    }
    list.close();
    std::vector<std::string> args = {NELVIK_CLI_PATH, "serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    child = std::make_unique<testing::Child>(args, dir.path, dir.path / "serve.log");
    const std::regex start("http://127\\.0\\.0\\.1:(\\d+)/\\?token=([0-9a-f]{64})");
    for (int i = 0; i < 200 && (port == 0 || log().find(ready) == std::string::npos); ++i) {
      const std::string text = log();
      std::smatch m;
      if (port == 0 && std::regex_search(text, m, start)) {
        port = std::stoi(m[1]);
        token = m[2];
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (log().find(ready) == std::string::npos) port = 0;
  }

  std::string log() const { return readWhole(dir.path / "serve.log"); }

  // utime + stime of the service in seconds.
  double cpuSeconds() const {
    const std::string text = readWhole("/proc/" + std::to_string(child->pid()) + "/stat");
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  // Resident memory in MB: now (VmRSS) or the most it ever was (VmHWM).
  double memoryMb(const char* field = "VmRSS:") const {
    std::istringstream in(readWhole("/proc/" + std::to_string(child->pid()) + "/status"));
    const std::string key = field;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
  }
  double peakMemoryMb() const { return memoryMb("VmHWM:"); }
};

}  // namespace nelvik::bench
