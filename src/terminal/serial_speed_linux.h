#pragma once
// Speeds without a B* constant, and the line's whole setting as a connection found it, go through the
// kernel's termios2 interface, which <termios.h> cannot share a translation unit with.
#include <array>
#include <cstdint>

namespace velmora {

// Sets both directions to `baud` and checks what the driver took; answers 0 or an errno value
// (EINVAL when the driver runs another speed).
int set_arbitrary_speed(int fd, std::uint32_t baud);

// Everything the kernel keeps of a line's setting, the exact speed of each direction included (a
// termios carries only the B* constants). Opaque outside serial_speed_linux.cpp.
struct LineSettings {
  alignas(std::uint32_t) std::array<unsigned char, 64> raw{};
};

// Both answer 0 or an errno value.
int read_line_settings(int fd, LineSettings& settings);
int write_line_settings(int fd, const LineSettings& settings);

}  // namespace velmora
