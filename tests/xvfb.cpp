/*
 * Test helpers that run a headless X server and drive it through shell commands. Xvfb::start forks
 * the server with -displayfd, reads the display number from a pipe and keeps that pipe's read end
 * until stop(). Later queries go through x(), which prefixes DISPLAY= and runs the command with
 * run(). Child tracks one forked process group: stop() terminates it, while running() and wait()
 * reap it. Screenshots are written as P6 files by an external import command, loaded by readPpm
 * and scanned by inkRuns.
 */
#include "tests/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace nelvik::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Splits PATH on ':' and reports whether any nonempty entry holds an executable named program; an
// unset PATH gives false.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Makes a shell single-quoted word, turning each embedded quote into '\'' so that it's becomes
// 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Stderr is discarded, and output is returned only when the command exits with status 0, so a
// failing command gives nullopt even if it printed something.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Returns the child's pid, or -1 when fork fails; the child leads its own process group and exits
// with 127 on any setup or exec failure.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& folder, const fs::path& log, int keepFd) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) {
    // Also here, so that the group exists before stop() can signal it.
    if (pid > 0) ::setpgid(pid, pid);
    return pid;
  }
  ::setpgid(0, 0);
  // The child goes with the test, however the test ends (also when it ended before this line).
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl ran, the death signal will never arrive, so give up now.
  if (::getppid() != parent) ::_exit(127);
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
  // putenv keeps the pointer it is given, so each entry is copied to memory that lives until exec.
  for (const auto& e : env) ::putenv(::strdup(e.c_str()));
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  // Closes inherited descriptors 3 to 255 except keepFd, which Xvfb needs to write its display
  // number.
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) ::close(fd);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Gives the group 50 polls of 20 ms, about one second, after SIGTERM, then kills it and blocks to
// reap it, leaving status set.
void Child::stop() {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  pid = -1;
}

bool Child::running() {
  if (pid <= 0) return false;
  int st = 0;
  // Any result other than 0, whether a reap or an error, marks the child as gone; status changes
  // only on a reap.
  const pid_t r = ::waitpid(pid, &st, WNOHANG);
  if (r == 0) return true;
  if (r == pid) status = st;
  pid = -1;
  return false;
}

// Polls every 50 ms and returns the exit code, or -1 if a signal ended the process or it outlives
// limit.
int Child::wait(std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end;) {
    if (!running()) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

// Columns x0 to x1-1 count as ink when any row from y0 to y1 inclusive is darker than dark in all
// channels. Ink columns fewer than 8 apart merge: ink at 10-12 and 18 leaves a gap of 5, giving
// (10,18). Gap starts at 100, so the first ink column always opens a run.
std::vector<std::pair<int, int>> inkRuns(const Shot& shot, int x0, int x1, int y0, int y1,
                                         int dark) {
  std::vector<std::pair<int, int>> runs;
  int gap = 100;
  for (int x = x0; x < x1; ++x) {
    bool ink = false;
    for (int y = y0; y <= y1; ++y) {
      const preview::Rgb c = shot.at(x, y);
      ink |= c.r < dark && c.g < dark && c.b < dark;
    }
    if (ink) {
      if (gap >= 8) runs.push_back({x, x});
      runs.back().second = x;
      gap = 0;
    } else {
      ++gap;
    }
  }
  return runs;
}

std::optional<Shot> readPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Shot shot;
  in >> magic >> shot.width >> shot.height >> maxval;
  // Skips the single whitespace byte between maxval and the binary pixels.
  in.get();
  if (magic != "P6" || maxval != 255 || shot.width <= 0 || shot.height <= 0) return std::nullopt;
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  if (!in) return std::nullopt;
  return shot;
}

bool Xvfb::start(const fs::path& log) {
  stop();
  int fds[2];
  if (::pipe(fds) != 0) return false;
  server_.pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                       "-nolisten", "tcp", "-noreset"},
                      {}, "", log, fds[1]);
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  displayFd_ = fds[0];
  if (server_.pid <= 0 || number.empty()) return false;
  display_ = ":" + number;
  return true;
}

void Xvfb::stop() {
  server_.stop();
  if (displayFd_ >= 0) ::close(displayFd_);
  displayFd_ = -1;
  display_.clear();
}

std::optional<std::string> Xvfb::x(const std::string& command) const {
  return run("DISPLAY=" + display_ + " " + command);
}

// The server counts as ready once xdotool can query the screen geometry.
bool Xvfb::answers(std::chrono::milliseconds limit) const {
  return waitUntil([&] { return x("xdotool getdisplaygeometry").has_value(); }, limit);
}

std::optional<Shot> Xvfb::screenshot(const fs::path& ppm) const {
  if (!x("import -window root -depth 8 ppm:" + quoted(ppm.string()))) return std::nullopt;
  return readPpm(ppm);
}

std::optional<Geometry> Xvfb::window(const std::string& title,
                                     std::chrono::milliseconds limit) const {
  std::optional<Geometry> found;
  waitUntil(
      [&] {
        // The title is anchored as a whole-name match, and only the first window id listed is
        // used.
        auto ids = x("xdotool search --onlyvisible --name " + quoted("^" + title + "$"));
        if (!ids || ids->empty()) return false;
        auto shell = x("xdotool getwindowgeometry --shell " + ids->substr(0, ids->find('\n')));
        if (!shell) return false;
        Geometry g;
        std::stringstream lines(*shell);
        for (std::string line; std::getline(lines, line);) {
          const auto eq = line.find('=');
          if (eq == std::string::npos) continue;
          const std::string key = line.substr(0, eq);
          const int value = std::atoi(line.c_str() + eq + 1);
          if (key == "X") g.x = value;
          if (key == "Y") g.y = value;
          if (key == "WIDTH") g.width = value;
          if (key == "HEIGHT") g.height = value;
        }
        // Only a positive width counts as found, so the wait goes on until the shell output is
        // parsed.
        if (g.width > 0) found = g;
        return found.has_value();
      },
      limit);
  return found;
}

bool Xvfb::gone(const std::string& title, std::chrono::milliseconds limit) const {
  return waitUntil(
      [&] {
        auto ids = x("xdotool search --onlyvisible --name " + quoted("^" + title + "$"));
        return !ids || ids->empty();
      },
      limit);
}

bool Xvfb::click(int x0, int y0) const {
  // --sync waits for the pointer to arrive before clicking.
  return x("xdotool mousemove --sync " + std::to_string(x0) + " " + std::to_string(y0) + " click 1")
      .has_value();
}

}  // namespace nelvik::testing
