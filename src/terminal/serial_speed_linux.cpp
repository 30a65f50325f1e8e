#include "terminal/serial_speed_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace velmora {

static_assert(sizeof(termios2) <= sizeof(LineSettings::raw));

int set_arbitrary_speed(int fd, std::uint32_t baud) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return errno;
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &tio) != 0) return errno;
  termios2 applied{};
  if (::ioctl(fd, TCGETS2, &applied) != 0) return errno;
  // The kernel itself treats rates within 2 % as the same speed; beyond that the driver refused it.
  const std::uint64_t got = applied.c_ospeed;
  const std::uint64_t want = baud;
  const std::uint64_t diff = got > want ? got - want : want - got;
  if (diff * 50 > want) return EINVAL;
  return 0;
}

int read_line_settings(int fd, LineSettings& settings) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return errno;
  std::memcpy(settings.raw.data(), &tio, sizeof tio);
  return 0;
}

int write_line_settings(int fd, const LineSettings& settings) {
  termios2 tio{};
  std::memcpy(&tio, settings.raw.data(), sizeof tio);
  // Now, not after draining: output a terminal never takes would hold the close for ever.
  if (::ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

}  // namespace velmora
