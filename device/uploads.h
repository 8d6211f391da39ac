// Several boards loaded at once. The sequence is encoded once (prepareUpload) and every board
// gets the same bytes, each on its own link, its own thread and its own pace: three boards take
// as long as one, and a board that fails neither stops nor slows the others. Each board runs
// the one upload machine (device/upload.h) with its own 10 ms tick, exactly as a single upload
// does: the erase packet, the five-second pause, the header, the blocks.
//
// The views (the command-line tool, the upload dialog) read a snapshot of every board whenever
// they like (uploadProgress) and pick their own words; nothing here shows anything.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/link.h"
#include "device/stream_image.h"
#include "device/upload.h"
#include "render/frame_store.h"
#include "render/random.h"

namespace nelvik::device {

// A board to load: its name for the views (the target's text) and its link.
struct Board {
  std::string name;
  Link link;
};

// One board's upload as the views see it.
struct BoardProgress {
  std::string name;
  UploadPhase phase = UploadPhase::Idle;
  bool started = false;      // the board's upload has begun (its erase packet is on the way)
  bool stopped = false;      // stopUploads ended it before its last block
  std::uint32_t erased = 0;  // ticks of the erase pause, 0..kEraseTicks
  UploadOutcome outcome;     // blocks sent and to send; how it ended (None while under way)

  bool running() const { return !stopped && (!started || phase != UploadPhase::Idle); }
};

// The uploads of one press. Start them with startUploads; the destructor stops and joins.
struct SeveralUploads {
  struct Job;  // one board's thread and state (uploads.cpp)
  std::vector<std::unique_ptr<Job>> boards;
  PreparedUpload prepared;
  std::atomic<bool> stopping{false};

  SeveralUploads();
  ~SeveralUploads();
  SeveralUploads(const SeveralUploads&) = delete;
  SeveralUploads& operator=(const SeveralUploads&) = delete;
};

// Prepares the upload once from `store` into `stream` (erase packet, encode, header) and starts
// every board's upload on a thread of its own. `store`, `stream` and `rng` are not touched
// again until the uploads have ended; `stream` must live until then.
void startUploads(SeveralUploads& uploads, std::vector<Board> boards,
                  const render::FrameStore& store, StreamImage& stream, render::Random& rng);

// A snapshot of every board, in the order they were given.
std::vector<BoardProgress> uploadProgress(const SeveralUploads& uploads);

// Whether any board's upload is still under way.
bool uploadsRunning(const SeveralUploads& uploads);

// Stops every board between two sends (a board stopped mid-way keeps what it received, as after
// "Väljun") and waits for the threads. The snapshot then shows how far each one came.
void stopUploads(SeveralUploads& uploads);

}  // namespace nelvik::device
