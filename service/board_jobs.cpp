/*
 * Compiles a script once into an encoded upload and sends it to boards as jobs of the upload
 * engine. prepareScript compiles through compileLikeTheProgram and encodes inside its callback, so
 * only the shared prepared upload outlives the compile. startBoardRun starts the job and keeps the
 * engine and job id in a BoardRun. runProgress maps the job's snapshot onto the service's own
 * phases and ends, and stopBoardRun and BoardRunDeleter stop, wait for and release the job.
 */
#include "service/board_jobs.h"

#include "device/upload.h"
#include "service/compile.h"

namespace nelvik::service {

// A run holds only the engine and the job id. Every question about the run goes back to the
// engine's snapshot.
struct BoardRun {
  device::UploadEngine* engine = nullptr;
  device::JobId job = 0;
};

PreparedScript prepareScript(const std::vector<script::CommandLine>& lines, std::string& why,
                             std::uint32_t& frames) {
  // The compile's state lives only as long as the encode: the jobs get the encoded stream.
  PreparedScript prepared;
  // When the compile fails, the callback is not run, so prepared stays empty, frames keeps its old
  // value and why holds the reason.
  compileLikeTheProgram(lines, why, [&](render::RenderState& rs) {
    frames = rs.store.frameCount;
    auto stream = std::make_unique<device::StreamImage>();
    // The encode uses the compile's random generator and store, so it must happen here while the
    // compile state still lives.
    prepared = device::prepareUpload(rs.store, *stream, rs.rng);
  });
  return prepared;
}

BoardRunPtr startBoardRun(device::UploadEngine& engine, device::Board board,
                          PreparedScript prepared) {
  BoardRunPtr run(new BoardRun);
  run->engine = &engine;
  run->job = engine.startUpload(std::move(board), std::move(prepared));
  return run;
}

RunProgress runProgress(const BoardRun& run) {
  RunProgress p;
  // An unknown job gives the defaults: Erasing, end None and zero counts.
  const std::optional<device::JobSnapshot> s = run.engine->snapshot(run.job);
  if (!s) return p;
  p.blocksSent = s->outcome.blocksSent;
  p.blocksToSend = s->outcome.blocksToSend;
  // The byte count is whole blocks times kBlockBytes. A block under way does not count until it is
  // done.
  p.bytesSent = std::uint64_t(s->outcome.blocksSent) * device::kBlockBytes;
  // Every phase other than Sending is reported as Erasing.
  p.phase = s->phase == device::UploadPhase::Sending ? RunPhase::Sending : RunPhase::Erasing;
  if (!s->ended) return p;
  p.phase = RunPhase::Ended;
  if (s->outcome.end == device::UploadEnd::Done) {
    p.end = RunEnd::Done;
  } else if (s->outcome.end == device::UploadEnd::Sent) {
    p.end = RunEnd::Sent;
  } else if (s->stopped || s->outcome.end == device::UploadEnd::None) {
    p.end = RunEnd::Cut;
  } else {
    p.end = RunEnd::Failed;
    p.detail = s->outcome.result.detail;
    // The engine's own detail is preferred. Without it, a fixed English text is chosen by the kind
    // of end.
    if (p.detail.empty()) {
      switch (s->outcome.end) {
        case device::UploadEnd::PortRefused:
          p.detail = "the port is taken or missing";
          break;
        case device::UploadEnd::EraseFailed:
          p.detail = "the erase packet was not sent";
          break;
        case device::UploadEnd::EncodeFailed:
          p.detail = "the stream could not be encoded";
          break;
        default:
          p.detail = "a block was not sent";
          break;
      }
    }
  }
  return p;
}

void stopBoardRun(BoardRun& run) {
  run.engine->stop(run.job);
  // The wait's result is ignored, so the call returns after five seconds even if the job has not
  // ended.
  run.engine->waitEnded(run.job, std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

void BoardRunDeleter::operator()(BoardRun* run) const {
  // The job is released from the engine before the run is freed. A null run or a run without an
  // engine is only deleted.
  if (run && run->engine) run->engine->release(run->job);
  delete run;
}

}  // namespace nelvik::service
