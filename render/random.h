// The program's one pseudo-random generator. Every random choice (sparkle positions, faulty
// LEDs, packet filler bytes, encoder record kinds) is drawn from the same instance in program
// order, so a script compiled first after start-up gives the same frames in every run.
#pragma once

#include <cstdint>

namespace nelvik::render {

struct Random {
  std::uint64_t state = 1;  // never reseeded during a run

  // state = state * 0x0000015A00004E35 + 1 (mod 2^64); returns bits 32..62 of the new state,
  // a value 0 .. 2^31-1. The first three draws of a run are 346, 13854878, 1621890440.
  std::uint32_t next() {
    state = state * 0x0000015A00004E35ull + 1u;
    return static_cast<std::uint32_t>(state >> 32) & 0x7FFFFFFFu;
  }
};

}  // namespace nelvik::render
