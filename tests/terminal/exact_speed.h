#pragma once
// A line's exact speeds, seen through the kernel's termios2 (a termios shows only the B* constants).
#include <cstdint>

namespace velmora::testing {

struct ExactSpeeds {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  bool operator==(const ExactSpeeds&) const = default;
};

ExactSpeeds exact_speeds(int fd);
// Both directions at `baud`, one that need not have a B* constant.
void set_exact_speeds(int fd, std::uint32_t baud);

}  // namespace velmora::testing
