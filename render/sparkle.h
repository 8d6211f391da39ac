// The LED search shared by the sparkle effects that switch LEDs off (exit effect 1 and presence
// effect 0).
#pragma once

#include <cstdint>

#include "render/frame_store.h"
#include "render/random.h"

namespace nelvik::render {

// A search gives up on one LED after this many column/row pairs and takes the last pair drawn,
// lit or not, so a dark image cannot stall the compile.
inline constexpr int kSparkleTries = 1256;

struct Led {
  std::uint32_t col = 0;  // 0..255
  std::uint32_t row = 0;  // 0..11
};

// Draws pairs (column = next draw mod 256, then row = next draw mod 12; the column is always
// drawn first, and that order fixes which LEDs a script shows) until the LED is lit in `frame`,
// at most kSparkleTries pairs. `lit` is litLeds(frame): in a frame with no lit LED the search
// cannot end early, so it moves the generator past its draws at once and takes the last pair,
// the same LED and the same generator state as drawing them one by one.
Led drawLitLed(Random& rng, const Frame& frame, int lit);

// Switches the LED off in `column`; the mask also clears every bit above row 11. Returns
// whether the LED was lit.
inline bool switchOff(ColumnWord& column, std::uint32_t row) {
  const bool wasLit = (column & rowBit(row) & 0xFFFu) != 0;
  column &= 0xFFFu - rowBit(row);
  return wasLit;
}

// Lit LEDs of rows 0..11 over all 256 columns: the LEDs a search can find.
int litLeds(const Frame& frame);

// Lit LEDs of rows 0..7 (bits 0..7) over all 256 columns: what the sparkles count.
int litInLowRows(const Frame& frame);

}  // namespace nelvik::render
