// The stream encoder: turns the compiled frame sequence into the run-length coded StreamImage
// and tells the board its size with the stream header packet.
//
// Runs. Frames 0..frameCount of the sequence (never past slot 5999) are compared with the frame
// before them over the board's 96 columns, whole 32-bit column words. A frame equal to the one
// before adds one to the current run; a differing frame opens a new run. A run that reaches 255
// frames is closed and the frame that brought it there also opens the next run, so that frame
// is counted twice: 300 equal frames go out as runs of 255 and 46, and 255 equal frames as
// runs of 255 and 1.
//
// Records, one per run, from byte 0 with no gaps:
//   dark run (all 96 columns zero)   1, count                    2 bytes
//   lit run of 2..255 frames         2, count, 96 columns        194 bytes
//   lit single frame                 kind 98..254, 96 columns    193 bytes
// A column goes out as two bytes, bits 8..15 first (rows 8..11 in the low four bits), then bits
// 0..7; columns 0..95 in order. The kind of a lit single frame is a random draw mod 157 + 98,
// drawn for those runs only, in run order, before the header's filler bytes.
//
// Size. After each record the size becomes (p & ~0xFF) + 256, p being the end of the record: the
// smallest multiple of 256 above p (a record ending exactly on a block boundary gains a whole
// block). No record is begun once p has passed 257800, so the size never exceeds 1008 blocks
// (the board's stream memory); the runs beyond are dropped.
//
// Memory budget. The frames of the runs beyond the limit never reach the board. The encoder
// counts them (MemoryBudget) so that the check, the upload dialog and the command-line tool can
// tell the user how much of the video the board holds; the bytes sent stay exactly the same.
//
// Stale bytes. Every byte from the end of the last record to the end of the StreamImage buffer
// is cleared, so nothing of an earlier, longer stream reaches the board (the upload sends two
// blocks past the size, and those are zero too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/link.h"
#include "device/stream_image.h"
#include "platform/serial.h"
#include "render/frame_store.h"
#include "render/random.h"

namespace nelvik::device {

inline constexpr std::uint32_t kRecordStartLimit = 257800;  // no record begins past this p
inline constexpr int kMaxRunLength = 255;

inline constexpr int kFramesPerSecond = 20;  // the preview's (and the board's) frame rate

// How much of the sequence the board's memory holds. `frames`: the sequence slots the encoder
// read (0..frameCount, never past 5999); `framesKept`: the first slots that the written records
// stand for, so slots framesKept..frames-1 are cut.
struct MemoryBudget {
  std::uint32_t frames = 0;
  std::uint32_t framesKept = 0;
  bool cut() const { return framesKept < frames; }
  std::uint32_t framesCut() const { return frames - framesKept; }
};

struct EncodeResult {
  bool ok = true;  // false only when the run list could not be allocated (the caller shows
                   // resources::kNoMemory)
  // The stream header send, when one was made. A failed header send does not make the encode
  // fail: the caller shows its failure and goes on with the blocks.
  std::optional<platform::SendResult> header;
  std::uint32_t recordBytes = 0;  // p: where the last record ends (0 when nothing was encoded)
  std::uint32_t runCount = 0;     // records written
  MemoryBudget budget;            // frames read and frames kept (0 and 0 when nothing encoded)
};

// The budget of `store` as encode would find it, without drawing, writing or sending anything
// (the record sizes do not depend on the random kinds). For reports before any upload.
MemoryBudget memoryBudget(const render::FrameStore& store);

// Encodes store.sequence (read only) into `stream`, then builds the stream header packet and
// sends it through `link`. With frameCount 1 or less nothing happens at all: no draw, no
// records, no header, `stream` keeps what it held, and the result is ok.
EncodeResult encode(const render::FrameStore& store, StreamImage& stream, render::Random& rng,
                    const Link& link);

}  // namespace nelvik::device
