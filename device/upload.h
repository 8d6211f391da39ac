// The upload of the stream to the board, as a state machine driven by a 10 ms tick (kTickPeriod).
// One driver runs it for every view: the upload engine (device/upload_engine.h), a job per board,
// `press` when the user asks to send, `tick` on every tick, and an UploadView that is told the
// phase, the progress and the outcome. The machine picks no words: each view says it in its own.
//
// What the board receives for a stream of size 256 * m:
//   at the press            the erase packet (the board clears its stream memory, ~5 s)
//   500 ticks later         the stream header packet (sent by the encoder), block 0, block 1
//   one per tick after that block 2, 3, ... up to block m + 1, or block 1008 if that comes first
// A block is 256 bytes of the StreamImage sent as they are. After a failed send or encode the
// board receives nothing more until the next press.
//
// The port is claimed (Link::claim, platform/port_lock.h) at the press, before the erase
// packet, and held to the last block, a failure or a reset: another upload or board command to
// the same port, from this program or another, fails at once instead of mixing its bytes in.
// A port that another holds fails the press before anything is shown or sent.
//
// Every upload ends with an outcome (Upload::outcome): how it ended, what the system said, and
// how many blocks left the port.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/command_packet.h"
#include "device/link.h"
#include "device/stream_encoder.h"
#include "device/stream_image.h"
#include "render/frame_store.h"
#include "render/random.h"

namespace nelvik::device {

// The upload's one clock: a tick every 10 ms (a tick that falls behind is not made up for).
inline constexpr std::chrono::milliseconds kTickPeriod{10};
inline constexpr std::uint32_t kEraseTicks = 500;            // ticks between erase and header
inline constexpr std::uint32_t kEraseStatusClearTick = 490;  // the status line empties here
inline constexpr int kEraseProgressMax = 500;
inline constexpr std::uint32_t kLastBlockIndex = 1008;  // the highest block ever sent

// Blocks an upload of a StreamImage of `streamSize` bytes sends: blocks 0..k, where k is the
// first block index with 256 * k > streamSize, or 1008 (2 for an empty stream, 1009 at most).
std::uint32_t uploadBlockCount(std::uint32_t streamSize);

// What the status line reports, in order: erasing from the press, blank from erasing tick 490,
// sending from tick 500, done after the last block (or sent, when the link could not see the
// last blocks arrive).
enum class UploadStatus { Erasing, Blank, Sending, Done, Sent };

// How an upload ended.
enum class UploadEnd {
  None,          // under way, or none has ended since the dialog opened
  Done,          // "Valmis": every block left the port and the link saw it arrive
  Sent,          // every block left and was acknowledged, but the link cannot see the server's
                 // program take them (raw TCP): sent, not confirmed; neither done nor failed
  PortRefused,   // another upload or program holds the port, or it does not open: nothing sent
  EraseFailed,   // the erase packet did not leave the port: nothing more sent
  EncodeFailed,  // the encoder's run list could not be allocated: no block sent
  BlockFailed,   // a block did not leave the port; the blocks before it did
};

struct UploadOutcome {
  UploadEnd end = UploadEnd::None;
  // The step that failed: its kind and the system's detail (Ok for None and Done).
  platform::Result result;
  // The stream header packet: Ok when it went, or when the encode sent none. A lost header does
  // not stop the upload; the board then does not know the stream's size.
  platform::Result header;
  // Blocks seen to reach the board in this upload, never more than it can have: on a serial
  // port those that left the line (the block on the line at a stop counts once it went out); on
  // the network those the server was seen to take (Link::arrived). The progress follows it.
  std::uint32_t blocksSent = 0;
  std::uint32_t blocksHanded = 0;  // blocks whose send returned Ok (the link took them)
  std::uint32_t blocksToSend = 0;  // uploadBlockCount of the stream, once the encode has run

  bool failed() const {
    return end != UploadEnd::None && end != UploadEnd::Done && end != UploadEnd::Sent;
  }
};

// What the upload reports to the one who shows it. A view may tell the user modally (the
// desktop program's message boxes): a press or tick that arrives meanwhile is ignored.
struct UploadView {
  virtual ~UploadView() = default;
  virtual void showStatus(UploadStatus status) = 0;
  // Sets the range 0..max and the position 0.
  virtual void setProgressRange(int max) = 0;
  // Advances one unit (never past the maximum: the erase takes 500 steps of 0..500, the sending
  // one step per block of 0..blocks to send).
  virtual void stepProgress() = 0;
  // The stream header did not leave the port (`header` says why); the blocks still go.
  virtual void headerLost(const platform::Result& header) = 0;
  // The upload has ended (outcome.end says how): right after the status Done (or Sent), or at
  // once on a failure, which the view reports.
  virtual void finished(const UploadOutcome& outcome) = 0;
  // Right after Done, only when the board's memory could not hold the whole sequence: the
  // board has the first budget.framesKept frames of budget.frames.
  virtual void showStreamCut(const MemoryBudget& budget) { (void)budget; }
};

enum class UploadPhase { Idle, Erasing, Sending };

// The upload state. Make a fresh one (or call resetUpload) each time the upload dialog opens.
struct Upload {
  UploadPhase phase = UploadPhase::Idle;
  std::uint32_t eraseTicks = 0;                   // ticks since the erase packet (0..kEraseTicks)
  std::uint32_t lastBlock = 0;                    // index of the last block sent (Sending)
  std::uint64_t sendsBeforeBlocks = 0;            // the link's sends before block 0
  std::array<std::uint8_t, kBlockBytes> block{};  // the block being sent
  // True while press or tick is running (a send, the encode, or a message shown). A press or
  // tick that arrives then, e.g. from the nested event loop of a message box, does nothing, so
  // no second send starts before the first has returned.
  bool busy = false;
  PortClaim claim;        // the port, held from the press to the end of the upload
  MemoryBudget budget;    // of the last encode of this upload (zero before it)
  UploadOutcome outcome;  // of the last upload since the dialog opened (reset at each press)
};

// An upload's packets and stream made once, then only read: by one board or by several at
// once (device/upload_engine.h), each on a thread of its own. Every board gets the same bytes,
// drawn in the order of one upload (erase fillers, then the kinds of the single frames, then the
// header fillers).
struct PreparedUpload {
  CommandPacket erase{};
  bool encoded = true;                  // false: the encoder's run list could not be allocated
  std::optional<CommandPacket> header;  // none when the encode had nothing to encode
  MemoryBudget budget;
  StreamImage stream;  // the encoded stream, sent block by block
};

// What the upload works on, all owned by the caller for the whole upload: it draws the erase
// packet at the press and encodes `store` into `stream` at the 500th tick. The frame store is
// the sequence compiled when the dialog opened; it is only read.
struct UploadContext {
  const render::FrameStore& store;
  StreamImage& stream;
  render::Random& rng;
  const Link& link;
  UploadView& view;
};

// The same upload from a prepared one: it draws nothing and encodes nothing, and only reads
// `prepared`, so several uploads may share it.
struct PreparedContext {
  const PreparedUpload& prepared;
  const Link& link;
  UploadView& view;
};

// Draws the erase packet, then encodes `store` into `stream` and builds its header packet,
// sending nothing. The prepared upload keeps its own copy of the stream.
std::shared_ptr<const PreparedUpload> prepareUpload(const render::FrameStore& store,
                                                    StreamImage& stream, render::Random& rng);

// Phase idle, counters 0, the port released (the dialog has just opened, or is closing).
void resetUpload(Upload& upload);

// The user asks to send ("Saadan nelviksse"), in any phase; an upload under way starts over.
// The port claimed (held by another: outcome PortRefused, idle, and nothing else reported),
// status Erasing, progress 0..500, the erase packet (a failed send: outcome EraseFailed, idle).
void press(Upload& upload, UploadContext& context);
void press(Upload& upload, const PreparedContext& context);

// One timer tick. First the link's check (Link::check): a server that closed, reset or stalled
// fails the upload at once (EraseFailed in the erase pause, BlockFailed after). Erasing: counts
// ticks (one progress step each), status Blank at 490, and at 500 switches to sending: status
// Sending, encodes (a failed encode: outcome EncodeFailed, idle, tick ends), progress 0..blocks
// to send, sends block 0 (failure: outcome BlockFailed, and no headerLost even when the header
// was lost too; sent after a lost header: headerLost, and the upload goes on), and then in the
// same tick takes the sending step. Sending: k = lastBlock + 1, sends block k (failure: outcome
// BlockFailed, idle, no Done), and after block k when k > 1007 or 256 * k > stream size: the
// link's finish, then idle with status Done (or Sent, when the finish could not see the bytes
// arrive), the port released, outcome Done (or Sent), and showStreamCut when the encode cut
// the sequence. Each block seen to arrive is one progress step (outcome.blocksSent), so the bar
// never runs ahead of the board and is full at Done. Idle: nothing.
void tick(Upload& upload, UploadContext& context);
void tick(Upload& upload, const PreparedContext& context);

}  // namespace nelvik::device
