/*
 * Finds a random lit LED in a frame for the sparkle effects, and counts lit LEDs over all 256
 * columns in rows 0..11 or rows 0..7.
 */
#include "render/sparkle.h"

#include <bit>

namespace nelvik::render {

Led drawLitLed(Random& rng, const Frame& frame, int lit) {
  Led led;
  if (lit == 0) {
    // No LED can match, so the first 1255 pairs are skipped at once and the next pair is the
    // 1256th, as the loop would end.
    rng.discard(2 * (kSparkleTries - 1));
    std::uint32_t col = 0, row = 0;
    rng.nextPair(col, row);
    return {col % 256, row % 12};
  }
  for (int tries = 0; tries < kSparkleTries; ++tries) {
    std::uint32_t col = 0, row = 0;
    rng.nextPair(col, row);
    led.col = col % 256;
    led.row = row % 12;
    if ((frame[led.col] & rowBit(led.row)) != 0) break;
  }
  return led;
}

int litLeds(const Frame& frame) {
  int lit = 0;
  for (ColumnWord column : frame) lit += std::popcount(column & 0xFFFu);
  return lit;
}

int litInLowRows(const Frame& frame) {
  int lit = 0;
  for (ColumnWord column : frame) lit += std::popcount(column & 0xFFu);
  return lit;
}

}  // namespace nelvik::render
