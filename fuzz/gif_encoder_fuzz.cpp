// Frame sequences into the GIF encoder, the file played back with giflib's decoder: at every
// moment it must show exactly the full drawing of the frame meant for that moment, and last as
// long as the frames together.
//
// Input: byte 0 the scale (1 or 2); then records of one frame each: a byte whose low three bits
// say how many LEDs to switch (each a column byte, 0..255, and a row byte, 0..15: the preview
// shows only columns 0..95 and rows 0..11) and whose high bits choose the delay (mostly one
// board frame, sometimes a byte or two of hundredths, or more than one GIF frame can carry).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "preview/gif_encoder.h"
#include "tests/gif_playback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using nelvik::testing::TimedFrame;
  if (size < 1) return 0;
  const int scale = 1 + (data[0] & 1);
  std::size_t at = 1;
  const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  std::vector<TimedFrame> frames;
  nelvik::render::Frame frame{};
  while (at < size && frames.size() < 24) {
    const std::uint8_t head = next();
    for (int k = 0; k < (head & 7); ++k) {
      const std::uint8_t col = next();
      frame[col] ^= 1u << (next() & 15);
    }
    int delay = 5;
    switch (head >> 6) {
      case 1:
        delay = 1 + next();
        break;
      case 2:
        delay = 1 + (next() << 8 | next());
        break;
      case 3:
        delay = 65536 + (next() << 8 | next());
        break;
    }
    frames.push_back({frame, delay});
  }
  if (frames.empty()) return 0;

  std::vector<std::uint8_t> bytes;
  nelvik::preview::GifEncoder gif(
      [&](const std::uint8_t* b, std::size_t n) {
        bytes.insert(bytes.end(), b, b + n);
        return true;
      },
      scale);
  for (const TimedFrame& f : frames)
    if (!gif.addFrame(f.frame, f.centiseconds)) __builtin_trap();
  if (!gif.finish()) __builtin_trap();
  if (!nelvik::testing::compareWithFrames(bytes, frames, scale).empty()) __builtin_trap();
  return 0;
}
