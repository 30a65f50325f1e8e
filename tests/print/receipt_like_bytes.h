#pragma once

#include <cstdint>
#include <vector>

namespace velmora::test {

// A receipt-sized buffer holding every byte value, the ESC/POS controls and NUL among them.
inline std::vector<std::uint8_t> receipt_like_bytes() {
  std::vector<std::uint8_t> bytes = {0x1B, 0x40, 0x1B, 0x61, 0x01, 0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x2B, 0x03};
  std::uint32_t seed = 12345;
  while (bytes.size() < 58412 - 7) {
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  for (std::uint8_t tail : {0x00, 0xFF, 0x0A, 0x0A, 0x1D, 0x56, 0x00}) bytes.push_back(tail);
  return bytes;
}

}  // namespace velmora::test
