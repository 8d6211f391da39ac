// The simulated board for the upload benchmarks: a pseudo-terminal read on a thread of its own
// no faster than the board's line delivers (device/line_pace.h), decoded as the board decodes,
// with the times the benchmarks need.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/line_pace.h"
#include "device/stream_decoder.h"
#include "device/upload.h"
#include "platform/pty.h"
#include "resources/upload_texts.h"

namespace nelvik::bench {

using Clock = std::chrono::steady_clock;

// The simulated board on its own thread: paced reads, the board's decoder, and the times the
// bench needs.
class PacedBoard {
 public:
  PacedBoard() {
    std::string error;
    if (!platform::openPseudoTerminal(pty_, error)) throw std::runtime_error(error);
    thread_ = std::thread([this] { run(); });
  }
  ~PacedBoard() {
    stop_ = true;
    thread_.join();
    platform::closePseudoTerminal(pty_);
  }
  const std::string& path() const { return pty_.slavePath; }

  // Waits until the board has taken `bytes` bytes in all, at most half a minute. False when
  // they never came.
  bool waitForBytes(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return received_ >= bytes; });
  }

  // Waits until the board has decoded a whole stream, at most `limit`. False when it never did.
  bool waitForStream(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return figures_.streamDone; });
  }

  // Forgets what came so far: the next bytes are the next upload's.
  void reset() {
    std::lock_guard lock(mutex_);
    received_ = 0;
    figures_ = Figures{};
  }

  struct Figures {
    Clock::time_point firstByte;  // when the line began to carry the first byte since reset()
    Clock::time_point lastByte;
    bool streamDone = false;
    std::uint32_t framesDecoded = 0;
  };
  Figures figures() {
    std::lock_guard lock(mutex_);
    return figures_;
  }

 private:
  void run() {
    device::LinePace pace;
    device::BoardDecoder board;
    std::vector<device::BoardEvent> events;
    std::uint8_t buffer[device::kPaceChunk];
    while (!stop_) {
      const long n = device::readPaced(pty_, pace, buffer, sizeof buffer, 20);
      if (n < 0) return;
      if (n == 0) continue;
      events.clear();
      device::feed(board, std::span(buffer, static_cast<std::size_t>(n)), events);
      std::lock_guard lock(mutex_);
      if (received_ == 0) figures_.firstByte = pace.free - pace.byteTime * n;
      received_ += static_cast<std::uint64_t>(n);
      figures_.lastByte = pace.free;
      for (const device::BoardEvent& e : events) {
        if (e.kind == device::BoardEventKind::StreamDone) {
          figures_.streamDone = true;
          figures_.framesDecoded = e.value;
        }
      }
      changed_.notify_all();
    }
  }

  platform::PseudoTerminal pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t received_ = 0;
  Figures figures_;
};

struct NoView : device::UploadView {
  void showStatus(device::UploadStatus) override {}
  void setProgressRange(int) override {}
  void stepProgress() override {}
  void headerLost(const platform::Result& header) override {
    failure = resources::sendFailureText(header.kind);
  }
  void finished(const device::UploadOutcome& outcome) override {
    failure = resources::uploadFailureText(outcome);
  }
  std::string failure;
};

}  // namespace nelvik::bench
