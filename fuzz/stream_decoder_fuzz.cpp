// The board-side decoder takes whatever arrives on a line: packets, stream blocks, noise, in
// pieces of any size. It must never crash, never hold more than one packet's or one block's
// worth of waiting bytes, and its frame counts must add up.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/stream_decoder.h"

namespace {

void checkStream(const nelvik::device::DecodedStream& stream, std::size_t bytes) {
  std::uint64_t frames = 0;
  for (const auto& run : stream.runs) frames += run.count;
  if (frames != stream.frameCount || stream.recordBytes > bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nelvik::device;
  checkStream(decodeRecords(std::span(data, size)), size);

  // The first byte picks the piece sizes; a piece size of 0 stands for a pause on the line.
  if (size == 0) return 0;
  const std::uint8_t pattern = data[0];
  BoardDecoder board;
  std::vector<BoardEvent> events;
  std::size_t pos = 1;
  for (unsigned step = 0; pos < size; ++step) {
    const std::size_t piece = (pattern >> (step % 8)) & 1u ? 256 : (step * 37u + pattern) % 61u;
    if (piece == 0) {
      lineIdle(board, events);
      if (!board.pending.empty() || board.receiving) __builtin_trap();
      continue;
    }
    const std::size_t n = piece < size - pos ? piece : size - pos;
    feed(board, std::span(data + pos, n), events);
    pos += n;
    if (board.pending.size() >= (board.receiving ? kBlockBytes : 30u)) __builtin_trap();
    if (board.receiving && board.blocksReceived >= board.blocksExpected) __builtin_trap();
  }
  lineIdle(board, events);
  for (const BoardEvent& event : events) (void)describe(event);
  if (board.lastStream) checkStream(*board.lastStream, board.memory.size());
  return 0;
}
