#include "device/upload.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "device/command_packet.h"
#include "device/stream_encoder.h"

namespace nelvik::device {

namespace {

// Where an upload's bytes come from: drawn and encoded as it goes (UploadContext), or prepared
// beforehand (PreparedContext). The machine below is written once over both.
struct Source {
  const Link& link;
  UploadView& view;
  virtual CommandPacket erase() = 0;
  // Encodes (or takes the prepared encode), sending the stream header through `link`.
  virtual EncodeResult encodeAndSendHeader() = 0;
  virtual const StreamImage& stream() const = 0;

 protected:
  Source(const Link& l, UploadView& v) : link(l), view(v) {}
  ~Source() = default;
};

struct EncodingSource final : Source {
  UploadContext& context;
  explicit EncodingSource(UploadContext& c) : Source(c.link, c.view), context(c) {}
  CommandPacket erase() override { return erasePacket(context.rng); }
  EncodeResult encodeAndSendHeader() override {
    return encode(context.store, context.stream, context.rng, context.link);
  }
  const StreamImage& stream() const override { return context.stream; }
};

struct PreparedSource final : Source {
  const PreparedUpload& prepared;
  explicit PreparedSource(const PreparedContext& c)
      : Source(c.link, c.view), prepared(c.prepared) {}
  CommandPacket erase() override { return prepared.erase; }
  EncodeResult encodeAndSendHeader() override {
    EncodeResult encoded;
    encoded.ok = prepared.encoded;
    encoded.budget = prepared.budget;
    if (encoded.ok && prepared.header) encoded.header = link.send(*prepared.header);
    return encoded;
  }
  const StreamImage& stream() const override { return prepared.stream; }
};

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
  upload.eraseTicks = 0;
  upload.lastBlock = 0;
  upload.claim = PortClaim{};
}

// Brings outcome.blocksSent up to the blocks the link has seen arrive (every block whose send
// returned Ok, for a link that cannot tell), one progress step each.
void countArrived(Upload& upload, Source& source) {
  std::uint32_t arrived = upload.outcome.blocksHanded;
  if (source.link.arrived) {
    const std::uint64_t sends = source.link.arrived();
    arrived = sends > upload.sendsBeforeBlocks
                  ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                        sends - upload.sendsBeforeBlocks, upload.outcome.blocksHanded))
                  : 0;
  }
  while (upload.outcome.blocksSent < arrived) {
    ++upload.outcome.blocksSent;
    source.view.stepProgress();
  }
}

// Ends the upload with a failure: idle, the port given back, the outcome reported once.
void fail(Upload& upload, Source& source, UploadEnd end, platform::Result result) {
  if (upload.phase == UploadPhase::Sending) countArrived(upload, source);
  stop(upload);
  upload.outcome.end = end;
  upload.outcome.result = std::move(result);
  source.view.finished(upload.outcome);
}

// Sends StreamImage block `index` and steps the bar; false when the send failed (the upload
// has not been stopped yet: the caller decides which message goes with it).
bool sendBlock(Upload& upload, Source& source, std::uint32_t index, platform::SendResult& sent) {
  const auto first = source.stream().bytes.begin() + std::size_t{index} * kBlockBytes;
  std::copy(first, first + kBlockBytes, upload.block.begin());
  sent = source.link.send(upload.block);
  if (!sent.ok()) return false;
  upload.lastBlock = index;
  ++upload.outcome.blocksHanded;
  countArrived(upload, source);
  return true;
}

// The 500th erasing tick: encode, then block 0. False when the upload has stopped.
bool startSending(Upload& upload, Source& source) {
  upload.phase = UploadPhase::Sending;
  upload.lastBlock = 0;
  source.view.showStatus(UploadStatus::Sending);
  const EncodeResult encoded = source.encodeAndSendHeader();
  if (!encoded.ok) {
    fail(upload, source, UploadEnd::EncodeFailed, {});
    return false;
  }
  // A skipped encode (nothing to encode) sends the StreamImage as it is and reports no cut.
  upload.budget = encoded.budget;
  upload.outcome.blocksToSend = uploadBlockCount(source.stream().size);
  source.view.setProgressRange(static_cast<int>(upload.outcome.blocksToSend));
  if (encoded.header) upload.outcome.header = *encoded.header;
  upload.outcome.blocksHanded = 0;
  upload.sendsBeforeBlocks = 1 + (encoded.header && encoded.header->ok() ? 1 : 0);
  platform::SendResult sent;
  if (!sendBlock(upload, source, 0, sent)) {
    // A header lost to the same failure (a board switched off during the erase) is not told
    // separately: the outcome says the upload failed.
    fail(upload, source, UploadEnd::BlockFailed, std::move(sent));
    return false;
  }
  // A lost header is reported, but the blocks still go: the board may already know the size.
  if (!upload.outcome.header.ok()) source.view.headerLost(upload.outcome.header);
  return true;
}

void erasingStep(Upload& upload, Source& source) {
  ++upload.eraseTicks;
  source.view.stepProgress();
  if (upload.eraseTicks == kEraseStatusClearTick) source.view.showStatus(UploadStatus::Blank);
  if (upload.eraseTicks >= kEraseTicks) startSending(upload, source);
}

void sendingStep(Upload& upload, Source& source) {
  const std::uint32_t k = upload.lastBlock + 1;
  platform::SendResult sent;
  if (!sendBlock(upload, source, k, sent)) {
    fail(upload, source, UploadEnd::BlockFailed, std::move(sent));
    return;
  }
  if (k > kLastBlockIndex - 1 || std::uint64_t{k} * kBlockBytes > source.stream().size) {
    // Done only once the link has seen the last block arrive; sent, when it can see only that
    // the server's system acknowledged it (raw TCP).
    platform::SendResult arrived = finishSends(source.link);
    if (!arrived.ok()) {
      fail(upload, source, UploadEnd::BlockFailed, std::move(arrived));
      return;
    }
    countArrived(upload, source);
    const bool confirmed = !arrived.unconfirmed();
    upload.phase = UploadPhase::Idle;
    upload.claim = PortClaim{};
    upload.outcome.end = confirmed ? UploadEnd::Done : UploadEnd::Sent;
    if (!confirmed) upload.outcome.result = std::move(arrived);
    source.view.showStatus(confirmed ? UploadStatus::Done : UploadStatus::Sent);
    source.view.finished(upload.outcome);
    if (upload.budget.cut()) source.view.showStreamCut(upload.budget);
  }
}

void pressWith(Upload& upload, Source& source) {
  if (upload.busy) return;
  BusyGuard guard(upload);
  upload.budget = MemoryBudget{};
  upload.outcome = UploadOutcome{};
  // A press during an upload starts over: the port this upload holds is given up first, since
  // the link may now name another port, and a lock is never taken twice. A port held by another
  // is refused before the status line says that anything is being erased.
  upload.claim = PortClaim{};
  upload.claim = claimPort(source.link);
  if (!upload.claim.result.ok()) {
    platform::Result refused = upload.claim.result;
    fail(upload, source, UploadEnd::PortRefused, std::move(refused));
    return;
  }
  upload.phase = UploadPhase::Erasing;
  upload.eraseTicks = 0;
  upload.lastBlock = 0;
  upload.sendsBeforeBlocks = 1;
  source.view.showStatus(UploadStatus::Erasing);
  source.view.setProgressRange(kEraseProgressMax);
  const CommandPacket packet = source.erase();
  platform::SendResult sent = source.link.send(packet);
  if (!sent.ok()) fail(upload, source, UploadEnd::EraseFailed, std::move(sent));
}

void tickWith(Upload& upload, Source& source) {
  if (upload.busy) return;
  BusyGuard guard(upload);
  // A server that closed, reset or stalled is told at once, the erase pause included.
  if (upload.phase != UploadPhase::Idle && source.link.check) {
    if (platform::SendResult seen = source.link.check(); !seen.ok()) {
      fail(upload, source,
           upload.phase == UploadPhase::Erasing ? UploadEnd::EraseFailed : UploadEnd::BlockFailed,
           std::move(seen));
      return;
    }
    if (upload.phase == UploadPhase::Sending) countArrived(upload, source);
  }
  if (upload.phase == UploadPhase::Erasing) erasingStep(upload, source);
  if (upload.phase == UploadPhase::Sending) sendingStep(upload, source);
}

}  // namespace

std::uint32_t uploadBlockCount(std::uint32_t streamSize) {
  return std::min<std::uint32_t>(streamSize / kBlockBytes + 1, kLastBlockIndex) + 1;
}

std::shared_ptr<const PreparedUpload> prepareUpload(const render::FrameStore& store,
                                                    StreamImage& stream, render::Random& rng) {
  auto prepared = std::make_shared<PreparedUpload>();
  prepared->erase = erasePacket(rng);
  // The encoder's one send is the header: kept here instead of sent.
  const Link keep{[&prepared](std::span<const std::uint8_t> bytes) {
    CommandPacket header{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), header.size()), header.begin());
    prepared->header = header;
    return platform::SendResult{};
  }};
  const EncodeResult encoded = encode(store, stream, rng, keep);
  prepared->encoded = encoded.ok;
  prepared->budget = encoded.budget;
  prepared->stream = stream;
  return prepared;
}

void resetUpload(Upload& upload) {
  upload.phase = UploadPhase::Idle;
  upload.eraseTicks = 0;
  upload.lastBlock = 0;
  upload.sendsBeforeBlocks = 0;
  upload.busy = false;
  upload.claim = PortClaim{};
  upload.budget = MemoryBudget{};
  upload.outcome = UploadOutcome{};
}

void press(Upload& upload, UploadContext& context) {
  EncodingSource source(context);
  pressWith(upload, source);
}

void press(Upload& upload, const PreparedContext& context) {
  PreparedSource source(context);
  pressWith(upload, source);
}

void tick(Upload& upload, UploadContext& context) {
  EncodingSource source(context);
  tickWith(upload, source);
}

void tick(Upload& upload, const PreparedContext& context) {
  PreparedSource source(context);
  tickWith(upload, source);
}

}  // namespace nelvik::device
