// Child processes and a virtual X server for the tests that drive real windows on Linux: the
// desktop program under Xvfb, the Windows program under Wine and Xvfb, and the FLTK window layer
// inside the test. Every process started here is stopped with the object that holds it, and
// goes with the test however the test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "preview/led_surface.h"

namespace nelvik::testing {

// Whether `program` is an executable in one of the folders of PATH.
bool onPath(const std::string& program);

// `s` in single quotes for the shell.
std::string quoted(const std::string& s);

// Runs a shell command (its error output dropped); its standard output, or nothing when it
// failed.
std::optional<std::string> run(const std::string& command);

// Asks `done` every 100 ms until it says yes or `limit` has passed; its last answer.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Starts `argv` (looked up in PATH) in `folder` ("" for this one) with the extra environment
// `env` ("NAME=value" each), its standard output and error appended to `log`. The child leads a
// process group of its own and gets SIGTERM when the test process ends. `keepFd` stays open in
// the child (Xvfb's -displayfd); every other descriptor above 2 is closed. -1 when fork failed.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& folder, const std::filesystem::path& log, int keepFd = -1);

// A child process (the leader of its process group), stopped with its group and reaped when
// this goes out of scope.
struct Child {
  pid_t pid = -1;
  int status = -1;  // the wait status once the process has ended and been reaped

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // SIGTERM to the group, SIGKILL after a second.
  void stop();
  // False once the process has ended (then reaped: never signalled again).
  bool running();
  // Waits up to `limit` for the end; the exit code, or -1 when it did not end or was killed.
  int wait(std::chrono::milliseconds limit);
};

// A screenshot as RGB.
struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  preview::Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Runs of text on a screenshot, such as the labels of a menu bar: the columns x0..x1-1 that
// have a dark pixel (red, green and blue all below `dark`) in rows y0..y1, split where 8 or
// more columns in a row have none. Each run as its first and last column, left to right.
std::vector<std::pair<int, int>> inkRuns(const Shot& shot, int x0, int x1, int y0, int y1,
                                         int dark);

// A binary PPM (P6, 8 bits) read back; nothing when the file is not one or is cut short.
std::optional<Shot> readPpm(const std::filesystem::path& path);

// A window's position and size on screen.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Xvfb (1024 x 768, 24 bits) on a display number it picks itself (-displayfd), stopped with this
// object. -noreset: by default the server resets whenever its last client leaves (a readiness
// check, say), and a program that connects during that reset cannot open the display.
class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { stop(); }

  // Starts the server, its output to `log`; false when it did not say its display number.
  bool start(const std::filesystem::path& log);
  void stop();
  // ":N" once started.
  const std::string& display() const { return display_; }

  // A shell command run with DISPLAY set to this server: its standard output, or nothing.
  std::optional<std::string> x(const std::string& command) const;
  // Waits until a client can connect and talk to the server (xdotool).
  bool answers(std::chrono::milliseconds limit) const;
  // The whole screen, kept at `ppm`.
  std::optional<Shot> screenshot(const std::filesystem::path& ppm) const;
  // The visible window titled `title` (UTF-8, the whole title), waited for up to `limit`.
  std::optional<Geometry> window(const std::string& title, std::chrono::milliseconds limit) const;
  // Whether no visible window is titled `title` within `limit`.
  bool gone(const std::string& title, std::chrono::milliseconds limit) const;
  // A left click at (x, y) on screen.
  bool click(int x, int y) const;

 private:
  Child server_;
  int displayFd_ = -1;  // kept open: a write into a closed pipe would end Xvfb
  std::string display_;
};

}  // namespace nelvik::testing
