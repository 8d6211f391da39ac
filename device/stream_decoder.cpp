/*
 * Decodes the bytes the board sends back into BoardEvents. feed appends to a pending buffer and
 * scans it. Outside a stream it looks for fixed-size packets (the preamble, then a code byte
 * repeated) and counts bytes that cannot start one as garbage. A stream-header packet switches to
 * receiving, where bytes are copied in kBlockBytes blocks into board memory until the expected
 * count arrives or a packet breaks in. decodeRecords parses a complete stream into runs of column
 * frames kept in lastStream, and lineIdle settles leftovers when the line goes quiet.
 */
#include "device/stream_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/command_packet.h"

namespace nelvik::device {

namespace {

constexpr std::size_t kPreambleBytes = 18;
constexpr std::size_t kColumnBytes = 2 * render::kBoardColumns;  // 192

std::uint32_t readU32(const std::uint8_t* p) {
  // Little-endian, unlike the big-endian column words of readColumns.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Two decimal digits packed as 0xTU; digits above 9 are taken as they stand (0xA5 is 105).
int fromBcd(std::uint8_t b) {
  return (b >> 4) * 10 + (b & 0x0F);
}

BoardImage readColumns(const std::uint8_t* p) {
  BoardImage columns{};
  for (std::size_t c = 0; c < columns.size(); ++c)
    columns[c] = static_cast<std::uint16_t>(p[2 * c] << 8 | p[2 * c + 1]);
  return columns;
}

// How many of the first `available` bytes at `p` agree with the preamble (at most 18).
std::size_t preambleMatch(const std::uint8_t* p, std::size_t available) {
  const std::size_t n = std::min(available, kPreambleBytes);
  std::size_t i = 0;
  while (i < n && p[i] == static_cast<std::uint8_t>(kPacketPreamble[i])) ++i;
  return i;
}

// A whole packet at `p`: the preamble and the same known code twice.
bool isPacket(const std::uint8_t* p, std::size_t available) {
  // Bytes 18 and 19 must be equal and within 1..5; any other code makes the bytes garbage.
  return available >= kPacketBytes && preambleMatch(p, available) == kPreambleBytes &&
         p[18] == p[19] && p[18] >= 1 && p[18] <= 5;
}

void reportGarbage(BoardDecoder& board, std::vector<BoardEvent>& events) {
  // Skipped bytes accumulate and go out as one Garbage event just before the next block, packet or
  // idle report; the count then starts again from zero.
  if (board.garbage == 0) return;
  events.push_back(BoardEvent{.kind = BoardEventKind::Garbage, .value = board.garbage});
  board.garbage = 0;
}

void finishStream(BoardDecoder& board, std::vector<BoardEvent>& events) {
  // Only bytes up to the announced size are decoded, and never more than memory holds.
  const std::size_t bytes = std::min<std::size_t>(board.streamSize, board.memory.size());
  DecodedStream stream = decodeRecords(std::span(board.memory).first(bytes));
  BoardEvent done{.kind = BoardEventKind::StreamDone, .value = stream.frameCount};
  done.records = static_cast<std::uint32_t>(stream.runs.size());
  done.cutRecord = stream.cutRecord;
  board.lastStream = std::move(stream);
  events.push_back(done);
}

// The stream ends before all expected blocks came. When every block within the size is there,
// the records are complete and are decoded all the same.
void cutStream(BoardDecoder& board, std::vector<BoardEvent>& events) {
  board.receiving = false;
  events.push_back(BoardEvent{.kind = BoardEventKind::StreamCut,
                              .value = board.blocksReceived,
                              .blocks = board.blocksExpected});
  // For example, with 4 blocks received and a size of 3.5 blocks, 4 × kBlockBytes reaches the size
  // and the records are still decoded.
  if (std::uint64_t{board.blocksReceived} * kBlockBytes >= board.streamSize)
    finishStream(board, events);
}

void takePacket(BoardDecoder& board, const std::uint8_t* p, std::vector<BoardEvent>& events) {
  const std::uint8_t* payload = p + kPayloadOffset;
  switch (static_cast<CommandCode>(p[18])) {
    case CommandCode::Clock: {
      BoardEvent e{.kind = BoardEventKind::Clock};
      // Clock fields start at payload[1]; the day of week at payload[4] is taken as a plain
      // number, not BCD, and the year gets 2000 added.
      e.time.second = fromBcd(payload[1]);
      e.time.minute = fromBcd(payload[2]);
      e.time.hour = fromBcd(payload[3]);
      e.time.dayOfWeek = payload[4];
      e.time.day = fromBcd(payload[5]);
      e.time.month = fromBcd(payload[6]);
      e.time.year = 2000 + fromBcd(payload[7]);
      events.push_back(e);
      break;
    }
    case CommandCode::Calibration:
      events.push_back(BoardEvent{.kind = BoardEventKind::Calibration,
                                  .count = static_cast<std::int32_t>(readU32(payload))});
      break;
    case CommandCode::BoardSettings:
      events.push_back(BoardEvent{.kind = BoardEventKind::Options, .value = payload[0]});
      break;
    case CommandCode::StreamHeader:
      board.streamSize = readU32(payload);
      board.blocksExpected = blocksForSize(board.streamSize);
      board.blocksReceived = 0;
      board.receiving = true;
      // Memory is zeroed so a shorter stream does not decode stale records; a zero byte ends
      // decodeRecords.
      std::fill(board.memory.begin(), board.memory.end(), std::uint8_t{0});
      events.push_back(BoardEvent{.kind = BoardEventKind::StreamHeader,
                                  .value = board.streamSize,
                                  .blocks = board.blocksExpected});
      break;
    case CommandCode::Erase:
      std::fill(board.memory.begin(), board.memory.end(), std::uint8_t{0});
      events.push_back(BoardEvent{.kind = BoardEventKind::Erase});
      break;
  }
}

}  // namespace

DecodedStream decodeRecords(std::span<const std::uint8_t> bytes) {
  DecodedStream out;
  std::size_t p = 0;
  // A zero kind byte ends the records; a record is kind, then (for kinds 1 and 2) a count, then
  // (for all but kind 1) the column words.
  while (p < bytes.size() && bytes[p] != 0) {
    const std::uint8_t kind = bytes[p];
    // Kind 1 is 2 bytes, kind 2 is 2 + 192 = 194, and any other nonzero kind is 1 + 192 = 193.
    const std::size_t length = kind == 1 ? 2 : kind == 2 ? 2 + kColumnBytes : 1 + kColumnBytes;
    if (bytes.size() - p < length) {
      // A record running past the end is not decoded; recordBytes keeps the offset after the last
      // whole record.
      out.cutRecord = true;
      break;
    }
    DecodedRun run;
    if (kind == 1) {
      run.count = bytes[p + 1];
    } else if (kind == 2) {
      run.count = bytes[p + 1];
      run.columns = readColumns(&bytes[p + 2]);
    } else {
      run.count = 1;
      run.columns = readColumns(&bytes[p + 1]);
    }
    out.frameCount += run.count;
    out.runs.push_back(run);
    p += length;
    out.recordBytes = static_cast<std::uint32_t>(p);
  }
  return out;
}

std::uint32_t sequenceSlots(const DecodedStream& stream) {
  std::uint32_t slots = 0;
  for (std::size_t i = 0; i < stream.runs.size(); ++i) {
    slots += stream.runs[i].count;
    // A run of 255 followed by another run counts one slot less: runs 255 and 10 give 264.
    if (stream.runs[i].count == 255 && i + 1 < stream.runs.size()) --slots;
  }
  return slots;
}

render::Frame frameOf(const DecodedRun& run) {
  render::Frame frame{};
  std::copy(run.columns.begin(), run.columns.end(), frame.begin());
  return frame;
}

std::uint32_t blocksForSize(std::uint32_t size) {
  const std::uint64_t m = (std::uint64_t{size} + kBlockBytes - 1) / kBlockBytes;
  // The size is rounded up to whole blocks, one is added, the sum is capped at kBoardBlocks, and
  // one more is added. A size of exactly 3 blocks therefore expects 5 when kBoardBlocks is 4 or
  // more, and a size of 0 expects 2.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(m + 1, kBoardBlocks)) + 1;
}

void feed(BoardDecoder& board, std::span<const std::uint8_t> bytes,
          std::vector<BoardEvent>& events) {
  // Bytes left over from earlier calls come first, so a packet or block split across calls is read
  // whole.
  board.pending.insert(board.pending.end(), bytes.begin(), bytes.end());
  // `data` stays valid because nothing in the loop changes `pending`.
  const std::uint8_t* data = board.pending.data();
  const std::size_t size = board.pending.size();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t available = size - pos;
    if (board.receiving) {
      // Senders write whole packets, so a packet shows up whole even before a block's worth of
      // bytes has arrived.
      if (isPacket(data + pos, available)) {
        // `pos` is not advanced: once receiving is cleared, the next pass reads the same bytes as
        // a packet.
        cutStream(board, events);
        continue;
      }
      // A partial block waits in `pending` for the next call.
      if (available < kBlockBytes) break;
      reportGarbage(board, events);
      const std::uint32_t index = board.blocksReceived++;
      // Blocks are stored in arrival order at index × kBlockBytes.
      std::memcpy(&board.memory[std::size_t{index} * kBlockBytes], data + pos, kBlockBytes);
      pos += kBlockBytes;
      events.push_back(
          BoardEvent{.kind = BoardEventKind::Block,
                     .value = index,
                     .pastSize = std::uint64_t{index} * kBlockBytes >= board.streamSize});
      if (board.blocksReceived == board.blocksExpected) {
        board.receiving = false;
        finishStream(board, events);
      }
      continue;
    }
    // A byte that cannot begin the preamble is garbage; a beginning that may still grow into a
    // packet waits for more bytes.
    const std::size_t match = preambleMatch(data + pos, available);
    // A mismatch within the bytes present rules this position out, so it is skipped one byte at a
    // time; a matching prefix shorter than the preamble waits instead.
    if (match < std::min(available, kPreambleBytes)) {
      ++board.garbage;
      ++pos;
      continue;
    }
    if (available < kPacketBytes) break;
    // The whole preamble is there but the code bytes disagree or are out of range, so only the
    // first byte is skipped and the search goes on.
    if (!isPacket(data + pos, available)) {
      ++board.garbage;
      ++pos;
      continue;
    }
    reportGarbage(board, events);
    takePacket(board, data + pos, events);
    pos += kPacketBytes;
  }
  // Only scanned bytes are removed; the rest waits for the next feed or for lineIdle.
  board.pending.erase(board.pending.begin(), board.pending.begin() + static_cast<long>(pos));
}

void lineIdle(BoardDecoder& board, std::vector<BoardEvent>& events) {
  if (board.receiving) {
    // While a stream is open, leftover bytes shorter than a block count as garbage, and the stream
    // is cut, which may still decode it.
    board.garbage += static_cast<std::uint32_t>(board.pending.size());
    board.pending.clear();
    reportGarbage(board, events);
    cutStream(board, events);
    return;
  }
  reportGarbage(board, events);
  // Outside a stream, leftovers can only be a packet's beginning, reported with its length.
  if (!board.pending.empty()) {
    events.push_back(BoardEvent{.kind = BoardEventKind::ShortPacket,
                                .value = static_cast<std::uint32_t>(board.pending.size())});
    board.pending.clear();
  }
}

std::string describe(const BoardEvent& e) {
  char line[160];
  switch (e.kind) {
    case BoardEventKind::Erase:
      return "erase";
    case BoardEventKind::StreamHeader:
      std::snprintf(line, sizeof line, "header size %u (%u blocks; expecting blocks 0..%u)",
                    e.value, (e.value + 255) / 256, e.blocks - 1);
      return line;
    case BoardEventKind::Block:
      std::snprintf(line, sizeof line, "block %u%s", e.value, e.pastSize ? " (past the size)" : "");
      return line;
    case BoardEventKind::StreamDone:
      std::snprintf(line, sizeof line, "frames %u decoded (%u records%s)", e.value, e.records,
                    e.cutRecord ? ", the last one cut short" : "");
      return line;
    case BoardEventKind::StreamCut:
      std::snprintf(line, sizeof line, "stream cut short after %u of %u blocks", e.value, e.blocks);
      return line;
    case BoardEventKind::Clock:
      std::snprintf(line, sizeof line, "clock %04d-%02d-%02d %02d:%02d:%02d day %d", e.time.year,
                    e.time.month, e.time.day, e.time.hour, e.time.minute, e.time.second,
                    e.time.dayOfWeek);
      return line;
    case BoardEventKind::Calibration:
      std::snprintf(line, sizeof line, "calibration count %d", e.count);
      return line;
    case BoardEventKind::Options: {
      static const char* const kNames[] = {"video", "clock", "seconds", "temperature", "decimal"};
      std::snprintf(line, sizeof line, "options 0x%02X", e.value);
      std::string text = line;
      // Each set bit among 0..4 adds its name: 0x05 gives "options 0x05 video seconds".
      for (int bit = 0; bit < 5; ++bit)
        if ((e.value >> bit) & 1u) text += std::string(" ") + kNames[bit];
      return text;
    }
    case BoardEventKind::Garbage:
      std::snprintf(line, sizeof line, "garbage %u bytes skipped", e.value);
      return line;
    case BoardEventKind::ShortPacket:
      std::snprintf(line, sizeof line, "short packet (%u bytes) dropped", e.value);
      return line;
  }
  // Reached only by a kind value outside the listed cases.
  return "?";
}

}  // namespace nelvik::device
