#include "render/sparkle.h"

#include <bit>

namespace nelvik::render {

Led drawLitLed(Random& rng, const Frame& frame) {
  Led led;
  for (int tries = 0; tries < kSparkleTries; ++tries) {
    led.col = rng.next() % 256;
    led.row = rng.next() % 12;
    if ((frame[led.col] & rowBit(led.row)) != 0) break;
  }
  return led;
}

int litInLowRows(const Frame& frame) {
  int lit = 0;
  for (ColumnWord column : frame) lit += std::popcount(column & 0xFFu);
  return lit;
}

}  // namespace nelvik::render
