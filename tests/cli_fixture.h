// nelvik-cli as a user runs it, for the end-to-end tests: child processes that are killed and
// reaped however a test ends, and a folder with the tiny test font, a three-line script and a
// simulated board (nelvik-cli board) on a pseudo-terminal linked as COM1.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "render/led_font.h"
#include "script/command_line.h"
#include "tiny_font.h"

namespace nelvik::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A folder with the tiny test font and a three-line script, the board's log, and helpers to
// start the board on COM1 and to run nelvik-cli there.
struct BoardFixture : ::testing::Test {
  fs::path dir;
  fs::path link;
  std::string prefix = "nelvik_board_";  // of the folder's name

  void SetUp() override {
    dir = fs::temp_directory_path() /
          (prefix + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    link = dir / "COM1";
    const std::vector<std::uint8_t> font = render::encodeFontBytes(testing::tinyFont());
    std::ofstream(dir / "tiny.ldf", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));
    using script::CommandKind;
    const script::DisplayCommand commands[] = {
        {CommandKind::StaticText, "ABE", 1, 2, false, "tiny.ldf"},
        {CommandKind::ExitEffect, " ", 0, 3, false, "tiny.ldf"},
        {CommandKind::Hold, " ", 1, 0, true, "tiny.ldf"},
    };
    std::ofstream script(dir / "small.txt", std::ios::binary);
    for (const auto& c : commands) script << script::formatCommandLine(c) << "\r\n";
  }
  void TearDown() override { fs::remove_all(dir); }

  // A board on `link` (COM1 unless the test changed it), printing into board.log; or on the
  // link `name` in the folder, printing into `name`.log.
  std::unique_ptr<Child> startBoard(const std::vector<std::string>& extra,
                                    const std::string& name = "") {
    const fs::path at = name.empty() ? link : dir / name;
    const fs::path log = dir / (name.empty() ? "board.log" : name + ".log");
    std::vector<std::string> args = {NELVIK_CLI_PATH, "board", "--link", at.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto board = std::make_unique<Child>(args, dir, log);
    EXPECT_TRUE(board->started());
    EXPECT_TRUE(waitUntil([&] { return fs::is_symlink(at); }, 10s)) << readText(log);
    return board;
  }

  // Runs nelvik-cli in the folder to its end; returns its exit code, its output in `output`.
  int cli(const std::vector<std::string>& args, std::string& output,
          std::chrono::milliseconds limit = 30s) {
    std::vector<std::string> argv = {NELVIK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = dir / "cli.log";
    int code = -1;
    {
      Child child(argv, dir, out);
      code = child.wait(limit);
    }
    output = readText(out);
    return code;
  }

  std::string boardLog() const { return readText(dir / "board.log"); }

  // A running text in the tiny font: every frame differs from the one before. `repeats` copies
  // of "ABCEM" (about 7 columns a letter, one frame a column).
  void writeRunningText(const std::string& name, int repeats) {
    std::string text;
    for (int i = 0; i < repeats; ++i) text += "ABCEM";
    const script::DisplayCommand c{script::CommandKind::RunningText, text, 0, 0, false, "tiny.ldf"};
    std::ofstream(dir / name, std::ios::binary) << script::formatCommandLine(c) << "\r\n";
  }
};

}  // namespace nelvik::testing
