#include "terminal/serial_speed_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace velmora {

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

}  // namespace velmora
