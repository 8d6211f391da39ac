#include "device/uploads.h"

#include <chrono>

namespace nelvik::device {

namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(10);  // the upload dialog's timer

}  // namespace

// One board: its link, its upload machine, and the snapshot its view keeps for the others.
struct SeveralUploads::Job : UploadView {
  Board board;
  Upload upload;
  mutable std::mutex mutex;
  BoardProgress progress;  // under `mutex`
  std::thread thread;

  explicit Job(Board b) : board(std::move(b)) { progress.name = board.name; }

  // Copies the machine's state into the snapshot; called on the board's thread after every step.
  void publish() {
    std::lock_guard<std::mutex> hold(mutex);
    progress.phase = upload.phase;
    progress.outcome = upload.outcome;
    if (upload.phase == UploadPhase::Erasing) progress.erased = upload.counter;
    if (upload.phase == UploadPhase::Sending) progress.erased = kEraseTicks;
  }

  void showStatus(UploadStatus) override {}
  void setProgressRange(int) override {}
  void stepProgress() override {}
  // The outcome says what failed, and whether the header was lost.
  void headerLost(const platform::Result&) override {}
  void finished(const UploadOutcome&) override {}

  void run(const render::FrameStore& store, StreamImage& stream, render::Random& rng,
           const PreparedUpload& prepared, const std::atomic<bool>& stopping) {
    UploadContext context{store, stream, rng, board.link, *this, &prepared};
    resetUpload(upload);
    press(upload, context);
    {
      std::lock_guard<std::mutex> hold(mutex);
      progress.started = true;
    }
    publish();
    // One tick every 10 ms; a tick that falls behind (a block takes ~49 ms on the line) is not
    // made up for, as in the dialog.
    auto next = std::chrono::steady_clock::now();
    while (upload.phase != UploadPhase::Idle && !stopping) {
      next += kTickPeriod;
      const auto now = std::chrono::steady_clock::now();
      if (next > now)
        std::this_thread::sleep_until(next);
      else
        next = now;
      tick(upload, context);
      publish();
    }
    publish();
    if (upload.phase != UploadPhase::Idle) {
      std::lock_guard<std::mutex> hold(mutex);
      progress.stopped = true;
    }
    resetUpload(upload);  // gives the port back; the snapshot keeps how far it came
  }
};

SeveralUploads::SeveralUploads() = default;

SeveralUploads::~SeveralUploads() {
  stopUploads(*this);
}

void startUploads(SeveralUploads& uploads, std::vector<Board> boards,
                  const render::FrameStore& store, StreamImage& stream, render::Random& rng) {
  stopUploads(uploads);
  uploads.boards.clear();
  uploads.stopping = false;
  uploads.prepared = prepareUpload(store, stream, rng);
  for (Board& b : boards)
    uploads.boards.push_back(std::make_unique<SeveralUploads::Job>(std::move(b)));
  for (auto& board : uploads.boards) {
    SeveralUploads::Job* b = board.get();
    b->thread = std::thread([b, &store, &stream, &rng, &uploads] {
      b->run(store, stream, rng, uploads.prepared, uploads.stopping);
    });
  }
}

std::vector<BoardProgress> uploadProgress(const SeveralUploads& uploads) {
  std::vector<BoardProgress> out;
  for (const auto& board : uploads.boards) {
    std::lock_guard<std::mutex> hold(board->mutex);
    out.push_back(board->progress);
  }
  return out;
}

bool uploadsRunning(const SeveralUploads& uploads) {
  for (const BoardProgress& p : uploadProgress(uploads))
    if (p.running()) return true;
  return false;
}

void stopUploads(SeveralUploads& uploads) {
  uploads.stopping = true;
  for (auto& board : uploads.boards)
    if (board->thread.joinable()) board->thread.join();
}

}  // namespace nelvik::device
