#include "device/upload.h"

#include <algorithm>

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
    context.view.setStatus(kStatusDone);
  }
}

}  // namespace

void resetUpload(Upload& upload) {
  upload.phase = UploadPhase::Idle;
  upload.counter = 0;
  upload.busy = false;
}

void press(Upload& upload, UploadContext& context) {
  if (upload.busy) return;
  BusyGuard guard(upload);
  upload.phase = UploadPhase::Erasing;
  upload.counter = 0;
  context.view.setStatus(kStatusErasing);
  context.view.setProgressRange(kEraseProgressMax);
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
