#include "service/board_jobs.h"

#include "device/stream_image.h"
#include "device/uploads.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/compiler.h"

namespace nelvik::service {

struct BoardRun {
  render::RenderState render;
  device::StreamImage stream;
  device::SeveralUploads uploads;  // declared last: destroyed (stopped, joined) first
};

BoardRunPtr startBoardRun(device::Link link, const std::vector<script::CommandLine>& lines,
                          std::string& why) {
  BoardRunPtr run(new BoardRun);
  if (!render::allocate(run->render.store)) {
    why = "not enough memory for the frame store";
    return nullptr;
  }
  // As the desktop program starts: the first font of the folder is loaded before the compile.
  const std::vector<std::string> fonts = render::listFonts(".");
  if (!fonts.empty()) render::loadFont(run->render.glyphs, render::fontPath(fonts.front()));
  run->stream.bytes[0] = 0;
  script::compileScript(run->render, lines);
  if (run->render.store.frameCount <= 1) {
    why = "the script makes no frames: nothing to send";
    return nullptr;
  }
  std::vector<device::Board> boards;
  boards.push_back(device::Board{"board", std::move(link)});
  device::startUploads(run->uploads, std::move(boards), run->render.store, run->stream,
                       run->render.rng);
  return run;
}

RunProgress runProgress(const BoardRun& run) {
  RunProgress p;
  const std::vector<device::BoardProgress> all = device::uploadProgress(run.uploads);
  if (all.empty()) return p;
  const device::BoardProgress& b = all.front();
  p.blocksSent = b.outcome.blocksSent;
  p.blocksToSend = b.outcome.blocksToSend;
  p.bytesSent = std::uint64_t(b.outcome.blocksSent) * device::kBlockBytes;
  p.phase = b.phase == device::UploadPhase::Sending ? RunPhase::Sending : RunPhase::Erasing;
  if (b.running()) return p;
  p.phase = RunPhase::Ended;
  if (b.outcome.end == device::UploadEnd::Done) {
    p.end = RunEnd::Done;
  } else if (b.stopped || b.outcome.end == device::UploadEnd::None) {
    p.end = RunEnd::Cut;
  } else {
    p.end = RunEnd::Failed;
    p.detail = b.outcome.result.detail;
    if (p.detail.empty()) {
      switch (b.outcome.end) {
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
  device::stopUploads(run.uploads);
}

void BoardRunDeleter::operator()(BoardRun* run) const {
  delete run;
}

}  // namespace nelvik::service
