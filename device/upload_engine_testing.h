// A clock for tests of the engine and of the views that use it: ticks come only when the test
// advances them, and `advance` returns once every job has used its ticks up (or ended), so a
// test reads the jobs' snapshots and what their links got without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "device/upload_engine.h"

namespace nelvik::device {

class ManualClock : public UploadClock {
 public:
  std::unique_ptr<Ticks> start() override;

  // Lets every job pass `ticks` more ticks. Returns once each job waits for a later tick or has
  // ended: true; false when that took longer than `limit` (a job held in a send, say).
  bool advance(std::uint64_t ticks, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // advance(0): the jobs just started have come to their first wait.
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return advance(0, limit);
  }

 private:
  struct Source;
  bool settled() const;  // under mutex_

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t now_ = 0;
  std::set<const Source*> sources_;
};

}  // namespace nelvik::device
