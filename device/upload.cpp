#include "device/upload.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "device/command_packet.h"
#include "device/stream_encoder.h"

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

// Ends the upload with a failure: idle, the port given back, the outcome reported once.
void fail(Upload& upload, UploadContext& context, UploadEnd end, platform::Result result) {
  stop(upload);
  upload.outcome.end = end;
  upload.outcome.result = std::move(result);
  context.view.finished(upload.outcome);
}

// Sends StreamImage block `index` and steps the bar; false when the send failed (the upload
// has not been stopped yet: the caller decides which message goes with it).
bool sendBlock(Upload& upload, UploadContext& context, std::uint32_t index,
               platform::SendResult& sent) {
  const auto first = context.stream.bytes.begin() + std::size_t{index} * kBlockBytes;
  std::copy(first, first + kBlockBytes, upload.block.begin());
  sent = context.link.send(upload.block);
  if (!sent.ok()) return false;
  ++upload.outcome.blocksSent;
  context.view.stepProgress();
  return true;
}

// The 500th erasing tick: encode, then block 0. False when the upload has stopped.
bool startSending(Upload& upload, UploadContext& context) {
  upload.phase = UploadPhase::Sending;
  upload.counter = 0;
  context.view.showStatus(UploadStatus::Sending);
  EncodeResult encoded;
  if (context.prepared) {
    encoded.ok = context.prepared->encoded;
    encoded.budget = context.prepared->budget;
    if (encoded.ok && context.prepared->header)
      encoded.header = context.link.send(*context.prepared->header);
  } else {
    encoded = encode(context.store, context.stream, context.rng, context.link);
  }
  if (!encoded.ok) {
    fail(upload, context, UploadEnd::EncodeFailed, {});
    return false;
  }
  // A skipped encode (nothing to encode) sends the StreamImage as it is and reports no cut.
  upload.budget = encoded.budget;
  upload.outcome.blocksToSend = uploadBlockCount(context.stream.size);
  context.view.setProgressRange(static_cast<int>(upload.outcome.blocksToSend));
  if (encoded.header) upload.outcome.header = *encoded.header;
  platform::SendResult sent;
  if (!sendBlock(upload, context, 0, sent)) {
    // A header lost to the same failure (a board switched off during the erase) is not told
    // separately: the outcome says the upload failed.
    fail(upload, context, UploadEnd::BlockFailed, std::move(sent));
    return false;
  }
  // A lost header is reported, but the blocks still go: the board may already know the size.
  if (!upload.outcome.header.ok()) context.view.headerLost(upload.outcome.header);
  return true;
}

void erasingStep(Upload& upload, UploadContext& context) {
  ++upload.counter;
  context.view.stepProgress();
  if (upload.counter == kEraseStatusClearTick) context.view.showStatus(UploadStatus::Blank);
  if (upload.counter >= kEraseTicks) startSending(upload, context);
}

void sendingStep(Upload& upload, UploadContext& context) {
  const std::uint32_t k = ++upload.counter;
  platform::SendResult sent;
  if (!sendBlock(upload, context, k, sent)) {
    fail(upload, context, UploadEnd::BlockFailed, std::move(sent));
    return;
  }
  if (k > kLastBlockIndex - 1 || std::uint64_t{k} * kBlockBytes > context.stream.size) {
    // Done only once the link has seen the last block arrive (a network link: acknowledged).
    if (platform::SendResult arrived = finishSends(context.link); !arrived.ok()) {
      fail(upload, context, UploadEnd::BlockFailed, std::move(arrived));
      return;
    }
    upload.phase = UploadPhase::Idle;
    upload.claim = PortClaim{};
    upload.outcome.end = UploadEnd::Done;
    context.view.showStatus(UploadStatus::Done);
    context.view.finished(upload.outcome);
    if (upload.budget.cut()) context.view.showStreamCut(upload.budget);
  }
}

}  // namespace

std::uint32_t uploadBlockCount(std::uint32_t streamSize) {
  return std::min<std::uint32_t>(streamSize / kBlockBytes + 1, kLastBlockIndex) + 1;
}

PreparedUpload prepareUpload(const render::FrameStore& store, StreamImage& stream,
                             render::Random& rng) {
  PreparedUpload prepared;
  prepared.erase = erasePacket(rng);
  // The encoder's one send is the header: kept here instead of sent.
  const Link keep{[&prepared](std::span<const std::uint8_t> bytes) {
    CommandPacket header{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), header.size()), header.begin());
    prepared.header = header;
    return platform::SendResult{};
  }};
  const EncodeResult encoded = encode(store, stream, rng, keep);
  prepared.encoded = encoded.ok;
  prepared.budget = encoded.budget;
  return prepared;
}

void resetUpload(Upload& upload) {
  upload.phase = UploadPhase::Idle;
  upload.counter = 0;
  upload.busy = false;
  upload.claim = PortClaim{};
  upload.budget = MemoryBudget{};
  upload.outcome = UploadOutcome{};
}

void press(Upload& upload, UploadContext& context) {
  if (upload.busy) return;
  BusyGuard guard(upload);
  upload.budget = MemoryBudget{};
  upload.outcome = UploadOutcome{};
  // A press during an upload starts over: the port this upload holds is given up first, since
  // the link may now name another port, and a lock is never taken twice. A port held by another
  // is refused before the status line says that anything is being erased.
  upload.claim = PortClaim{};
  upload.claim = claimPort(context.link);
  if (!upload.claim.result.ok()) {
    platform::Result refused = upload.claim.result;
    fail(upload, context, UploadEnd::PortRefused, std::move(refused));
    return;
  }
  upload.phase = UploadPhase::Erasing;
  upload.counter = 0;
  context.view.showStatus(UploadStatus::Erasing);
  context.view.setProgressRange(kEraseProgressMax);
  const CommandPacket packet =
      context.prepared ? context.prepared->erase : erasePacket(context.rng);
  platform::SendResult sent = context.link.send(packet);
  if (!sent.ok()) fail(upload, context, UploadEnd::EraseFailed, std::move(sent));
}

void tick(Upload& upload, UploadContext& context) {
  if (upload.busy) return;
  BusyGuard guard(upload);
  if (upload.phase == UploadPhase::Erasing) erasingStep(upload, context);
  if (upload.phase == UploadPhase::Sending) sendingStep(upload, context);
}

}  // namespace nelvik::device
