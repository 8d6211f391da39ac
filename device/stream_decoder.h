// The board's side of the link: what the LED display board makes of the bytes that reach it.
// The simulated board (nelvik-cli board) and the tests use it to check, byte by byte, what the
// program sends.
//
// The line carries two kinds of transfer with nothing around them: 30-byte command packets
// (device/command_packet.h) and, after a stream header packet, raw 256-byte blocks of the
// StreamImage. The board therefore
//   - looks for a packet: the 18-byte preamble, then the same code 1..5 twice. Bytes that
//     cannot start one are skipped and reported as garbage; a packet cut short is reported
//     once the line falls quiet. Scanning goes on from the next byte, so the board finds the
//     next packet after any amount of garbage;
//   - after a stream header of size S = 256 * m, takes the next m + 2 blocks (m + 1 blocks of
//     the stream and two past the size, capped at block 1008), since that is what an upload
//     sends; then it decodes the records of bytes 0..S-1 into frames. A block that begins with
//     a whole packet (a new upload, a clock command) ends the stream early instead, and so
//     does a pause on the line (see lineIdle).
//
// Records (from byte 0, no gaps): kind 1 + count: a dark run; kind 2 + count + 96 columns: a lit
// run; any other kind + 96 columns: one lit frame. A column is 2 bytes, bits 8..15 first. Kind
// byte 0 never starts a record; it marks the cleared bytes after the last record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/stream_image.h"
#include "platform/clock.h"
#include "render/frame_store.h"

namespace nelvik::device {

// The 96 board columns of a frame as the stream carries them: 16 bits each, bit r = row r.
using BoardImage = std::array<std::uint16_t, render::kBoardColumns>;

// One record: `count` equal frames.
struct DecodedRun {
  BoardImage columns{};
  std::uint32_t count = 0;  // 0..255 (a count of 0 stands for no frame)
};

struct DecodedStream {
  std::vector<DecodedRun> runs;
  std::uint32_t frameCount = 0;   // sum of the counts
  std::uint32_t recordBytes = 0;  // where the last whole record ends
  bool cutRecord = false;         // a record ran past the end of the bytes and was dropped
};

// Decodes the records of `bytes` (the stream bytes 0..size-1). Stops at a kind byte 0, at the
// end of the bytes, or at a record that does not fit in them (cutRecord).
DecodedStream decodeRecords(std::span<const std::uint8_t> bytes);

// How many sequence slots the records stand for: the frame count less one for every record of
// 255 frames that another record follows, since the encoder counts the frame that closes such
// a record again as the first of the next. Less than frameCount + 1 of the encoded sequence
// means the board's memory limit cut the stream.
std::uint32_t sequenceSlots(const DecodedStream& stream);

// The frame of a run as the renderers draw it: columns 0..95 from the stream, the rest dark.
render::Frame frameOf(const DecodedRun& run);

enum class BoardEventKind {
  Erase,         // erase packet
  StreamHeader,  // value: size in bytes; blocks: blocks the board now expects
  Block,         // value: block index; pastSize: the block lies past the header's size
  StreamDone,    // the stream is complete; value: frames decoded (see lastStream)
  StreamCut,     // the stream ended early; value: blocks received, blocks: blocks expected
  Clock,         // time: the clock packet's fields
  Calibration,   // count: the signed calibration count
  Options,       // value: the option byte
  Garbage,       // value: bytes skipped that belonged to no packet
  ShortPacket,   // value: bytes of a packet that was cut short
};

struct BoardEvent {
  BoardEventKind kind = BoardEventKind::Garbage;
  std::uint32_t value = 0;
  std::uint32_t blocks = 0;
  bool pastSize = false;
  std::int32_t count = 0;
  platform::LocalTime time{};
  std::uint32_t records = 0;  // StreamDone: records decoded
  bool cutRecord = false;     // StreamDone: the last record ran past the size
};

// One line of text for an event, e.g. "header size 1024 (6 blocks)", "block 3",
// "clock 2026-12-05 21:36:47 day 6", "calibration count -54", "options 0x03 video clock".
std::string describe(const BoardEvent& event);

// The board: what it has received so far and what it expects next.
struct BoardDecoder {
  std::vector<std::uint8_t> pending;  // bytes not yet taken as a packet, garbage or block
  std::uint32_t garbage = 0;          // garbage bytes not yet reported
  bool receiving = false;             // a stream header came; blocks are expected
  std::uint32_t streamSize = 0;       // size from the last stream header
  std::uint32_t blocksExpected = 0;
  std::uint32_t blocksReceived = 0;
  // The board's stream memory: blocks 0..1008 as received.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>((kBoardBlocks + 1) * kBlockBytes);
  std::optional<DecodedStream> lastStream;  // the last stream received whole
};

// Blocks the board takes after a header of `size` bytes: blocks 0..m+1 (m = size / 256,
// rounded up), but never past block 1008.
std::uint32_t blocksForSize(std::uint32_t size);

// Takes the bytes that arrived and appends what they complete to `events`.
void feed(BoardDecoder& board, std::span<const std::uint8_t> bytes,
          std::vector<BoardEvent>& events);

// The line has been quiet for a while (the simulated board calls this after a second of
// silence). Senders write a packet or a block in one go and an upload sends its blocks back to
// back, so whatever is still pending now will not be completed: a partial packet is reported
// as cut short, waiting garbage is reported, and a stream still expecting blocks ends early.
void lineIdle(BoardDecoder& board, std::vector<BoardEvent>& events);

}  // namespace nelvik::device
