// The boards' uploads as the service runs them: a script compiled the way the desktop program
// compiles it (service/compile.h) and encoded once, then sent to each board of the request as a
// job of the upload engine (device/upload_engine.h), which owns the thread; every board of the
// request reads the same encode. The uploads go through this file; the clock packet is the
// engine's one other job the service starts (service.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/upload_engine.h"
#include "script/command_line.h"

namespace nelvik::service {

struct BoardRun;  // board_jobs.cpp

// Ends a run: stops it if it is still under way, waits for it and frees it.
struct BoardRunDeleter {
  void operator()(BoardRun* run) const;
};
using BoardRunPtr = std::unique_ptr<BoardRun, BoardRunDeleter>;

enum class RunPhase { Erasing, Sending, Ended };
// Sent: every block left, but a raw tcp:// server cannot show that its board took them.
enum class RunEnd { None, Done, Sent, Failed, Cut };

struct RunProgress {
  RunPhase phase = RunPhase::Erasing;
  RunEnd end = RunEnd::None;
  std::uint32_t blocksSent = 0;
  std::uint32_t blocksToSend = 0;
  std::uint64_t bytesSent = 0;
  std::string detail;  // Failed: what went wrong, in English
};

// A script compiled and encoded, shared read-only by the uploads of every board it goes to.
using PreparedScript = std::shared_ptr<const device::PreparedUpload>;

// Compiles and encodes `lines`; `frames` gets the frames it plays (20 a second). Nothing, with
// the reason in `why`, when the script makes no frames or no memory is left.
PreparedScript prepareScript(const std::vector<script::CommandLine>& lines, std::string& why,
                             std::uint32_t& frames);

// Starts sending `prepared` to `board` as a job of `engine`, which must outlive the run.
BoardRunPtr startBoardRun(device::UploadEngine& engine, device::Board board,
                          PreparedScript prepared);

RunProgress runProgress(const BoardRun& run);

// Stops the upload between two blocks (the block under way is finished) and waits, a few
// seconds at most, until its job has ended (a job ends within 100 ms of the stop).
void stopBoardRun(BoardRun& run);

}  // namespace nelvik::service
