// The StreamImage: the run-length coded stream as it goes to the board in 256-byte blocks.
#pragma once

#include <array>
#include <cstdint>

namespace nelvik::device {

inline constexpr std::size_t kStreamImageBytes = 300000;
inline constexpr std::size_t kBlockBytes = 256;
inline constexpr std::size_t kBoardBlocks = 1008;  // the board's stream memory in blocks

struct StreamImage {
  std::array<std::uint8_t, kStreamImageBytes> bytes{};  // records from byte 0; zero at start
  std::uint32_t size = 0;  // bytes to upload, a multiple of 256 once an encode has run
};

}  // namespace nelvik::device
