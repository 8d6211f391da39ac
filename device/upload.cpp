#include "device/upload.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "device/command_packet.h"
#include "device/stream_encoder.h"
#include "resources/texts.h"

namespace nelvik::device {

namespace {

// Holds the busy flag for the length of one press or tick, however it ends.
class BusyGuard {
 public:
  explicit BusyGuard(Upload& upload) : upload_(upload) { upload_.busy = true; }
  ~BusyGuard() { upload_.busy = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  Upload& upload_;
};

void stop(Upload& upload) {
  upload.phase = UploadPhase::Idle;
  upload.counter = 0;
  upload.claim = PortClaim{};
}

// Sends StreamImage block `index`; on failure shows the message and stops the upload.
bool sendBlock(Upload& upload, UploadContext& context, std::uint32_t index) {
  const auto first = context.stream.bytes.begin() + std::size_t{index} * kBlockBytes;
  std::copy(first, first + kBlockBytes, upload.block.begin());
  const platform::SendResult sent = context.link.send(upload.block);
  if (sent.ok()) return true;
  stop(upload);
  context.view.showMessage(resources::sendFailureText(sent.kind));
  return false;
}

// The 500th erasing tick: encode, then block 0. False when the upload has stopped.
bool startSending(Upload& upload, UploadContext& context) {
  upload.phase = UploadPhase::Sending;
  upload.counter = 0;
  context.view.setProgressRange(kSendProgressMax);
  context.view.setStatus(kStatusSending);
  const EncodeResult encoded = encode(context.store, context.stream, context.rng, context.link);
  if (!encoded.ok) {
    stop(upload);
    context.view.showMessage(resources::kNoMemory);
    return false;
  }
  // A skipped encode (nothing to encode) sends the StreamImage as it is and reports no cut.
  upload.budget = encoded.budget;
  // A lost header is reported, but the blocks still go: the board may already know the size.
  if (encoded.header && !encoded.header->ok())
    context.view.showMessage(resources::sendFailureText(encoded.header->kind));
  return sendBlock(upload, context, 0);
}

void erasingStep(Upload& upload, UploadContext& context) {
  ++upload.counter;
  context.view.stepProgress();
  if (upload.counter == kEraseStatusClearTick) context.view.setStatus("");
  if (upload.counter >= kEraseTicks) startSending(upload, context);
}

void sendingStep(Upload& upload, UploadContext& context) {
  const std::uint32_t k = ++upload.counter;
  if (!sendBlock(upload, context, k)) return;
  context.view.stepProgress();
  if (k > kLastBlockIndex - 1 || std::uint64_t{k} * kBlockBytes > context.stream.size) {
    upload.phase = UploadPhase::Idle;
    upload.claim = PortClaim{};
    context.view.setStatus(kStatusDone);
    if (upload.budget.cut()) context.view.showStreamCut(upload.budget);
  }
}

}  // namespace

std::string streamCutMessage(const MemoryBudget& budget) {
  const auto seconds = [](std::uint32_t frames) {
    const std::uint32_t tenths = (frames * 10 + kFramesPerSecond / 2) / kFramesPerSecond;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
  };
  return resources::streamCutText(std::to_string(budget.framesKept), std::to_string(budget.frames),
                                  seconds(budget.framesKept), seconds(budget.frames));
}

void resetUpload(Upload& upload) {
  upload.phase = UploadPhase::Idle;
  upload.counter = 0;
  upload.busy = false;
  upload.claim = PortClaim{};
  upload.budget = MemoryBudget{};
}

void press(Upload& upload, UploadContext& context) {
  if (upload.busy) return;
  BusyGuard guard(upload);
  upload.phase = UploadPhase::Erasing;
  upload.counter = 0;
  context.view.setStatus(kStatusErasing);
  context.view.setProgressRange(kEraseProgressMax);
  upload.budget = MemoryBudget{};
  // A press during an upload starts over: the port this upload holds is given up first, since
  // the link may now name another port, and a lock is never taken twice.
  upload.claim = PortClaim{};
  upload.claim = claimPort(context.link);
  if (!upload.claim.result.ok()) {
    const std::string message = resources::sendFailureText(upload.claim.result.kind);
    stop(upload);
    context.view.showMessage(message);
    return;
  }
  const CommandPacket packet = erasePacket(context.rng);
  const platform::SendResult sent = context.link.send(packet);
  if (!sent.ok()) {
    stop(upload);
    context.view.showMessage(resources::sendFailureText(sent.kind));
  }
}

void tick(Upload& upload, UploadContext& context) {
  if (upload.busy) return;
  BusyGuard guard(upload);
  if (upload.phase == UploadPhase::Erasing) erasingStep(upload, context);
  if (upload.phase == UploadPhase::Sending) sendingStep(upload, context);
}

}  // namespace nelvik::device
