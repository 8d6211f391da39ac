// The program's one pseudo-random generator. Every random choice (sparkle positions, faulty
// LEDs, packet filler bytes, encoder record kinds) is drawn from the same instance in program
// order, so a script compiled first after start-up gives the same frames in every run.
#pragma once

#include <cstdint>

namespace nelvik::render {

struct Random {
  static constexpr std::uint64_t kMul = 0x0000015A00004E35ull;
  std::uint64_t state = 1;  // never reseeded during a run

  // state = state * 0x0000015A00004E35 + 1 (mod 2^64); returns bits 32..62 of the new state,
  // a value 0 .. 2^31-1. The first three draws of a run are 346, 13854878, 1621890440.
  std::uint32_t next() {
    state = state * kMul + 1u;
    return static_cast<std::uint32_t>(state >> 32) & 0x7FFFFFFFu;
  }

  // Two draws, the same as two calls of next() in a row. Both new states come from the current
  // one, so the two multiplications do not wait for each other (the sparkle searches make
  // millions of draws in pairs).
  void nextPair(std::uint32_t& first, std::uint32_t& second) {
    const std::uint64_t s1 = state * kMul + 1u;
    const std::uint64_t s2 = state * (kMul * kMul) + (kMul + 1u);
    state = s2;
    first = static_cast<std::uint32_t>(s1 >> 32) & 0x7FFFFFFFu;
    second = static_cast<std::uint32_t>(s2 >> 32) & 0x7FFFFFFFu;
  }

  // Moves the state on by `draws` draws without making them, in a few dozen multiplications:
  // the step s -> s * kMul + 1 composed with itself by repeated squaring.
  void discard(std::uint64_t draws) {
    std::uint64_t stepMul = kMul, stepAdd = 1;  // the step applied 2^i times
    std::uint64_t mul = 1, add = 0;             // the steps taken so far
    for (; draws != 0; draws >>= 1) {
      if (draws & 1u) {
        mul *= stepMul;
        add = add * stepMul + stepAdd;
      }
      stepAdd = stepAdd * stepMul + stepAdd;
      stepMul *= stepMul;
    }
    state = state * mul + add;
  }
};

}  // namespace nelvik::render
