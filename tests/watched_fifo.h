// A FIFO with a writer waiting at its other end, to tell whether the code under test opened it
// for reading. A reader that opens a FIFO waits for a writer; this one is always there, so such
// a reader gets an empty file at once instead of hanging the test, and the test sees that it
// happened.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace nelvik::testing {

class WatchedFifo {
 public:
  explicit WatchedFifo(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
    writer_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_WRONLY);  // returns once a reader has opened it
      opened_ = true;
      if (fd >= 0) ::close(fd);
    });
  }
  ~WatchedFifo() {
    // Lets the writer go if nobody opened the FIFO.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) ::close(fd);
  }
  WatchedFifo(const WatchedFifo&) = delete;
  WatchedFifo& operator=(const WatchedFifo&) = delete;

  const std::string& path() const { return path_; }

  // Whether anything has opened the FIFO for reading (a short wait lets the writer notice).
  bool openedForReading() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return opened_;
  }

 private:
  std::string path_;
  std::atomic<bool> opened_{false};
  std::thread writer_;
};

}  // namespace nelvik::testing
