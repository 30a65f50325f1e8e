#pragma once
// Speeds without a B* constant go through the kernel's termios2 interface, which <termios.h> cannot
// share a translation unit with.
#include <cstdint>

namespace velmora {

// Sets both directions to `baud` and checks what the driver took; answers 0 or an errno value
// (EINVAL when the driver runs another speed).
int set_arbitrary_speed(int fd, std::uint32_t baud);

}  // namespace velmora
