// One board's upload as the service runs it: the script compiled the way the desktop program
// compiles it, encoded once and sent to one board as a job of the upload engine
// (device/upload_engine.h), which owns the thread. Everything the service knows of an upload
// goes through this file.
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

// Compiles `lines` with the first font of the current folder and starts sending them to
// `board` as a job of `engine`, which must outlive the run. Nothing, with the reason in `why`,
// when the script makes no frames or no memory is left.
BoardRunPtr startBoardRun(device::UploadEngine& engine, device::Board board,
                          const std::vector<script::CommandLine>& lines, std::string& why);

RunProgress runProgress(const BoardRun& run);

// Stops the upload between two blocks (the block under way is finished) and waits, a few
// seconds at most, until its job has ended (a job ends within 100 ms of the stop).
void stopBoardRun(BoardRun& run);

}  // namespace nelvik::service
