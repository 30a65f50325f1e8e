/*
 * Reads and sets a line's exact input and output speeds through the termios2 ioctls, which hold
 * plain baud numbers; any failed ioctl throws.
 */
#include "exact_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <stdexcept>

namespace velmora::testing {

ExactSpeeds exact_speeds(int fd) {
  termios2 line{};
  if (::ioctl(fd, TCGETS2, &line) != 0) throw std::runtime_error("TCGETS2 failed");
  return {line.c_ispeed, line.c_ospeed};
}

void set_exact_speeds(int fd, std::uint32_t baud) {
  termios2 line{};
  if (::ioctl(fd, TCGETS2, &line) != 0) throw std::runtime_error("TCGETS2 failed");
  // Clears both speed codes (input sits IBSHIFT bits up) and marks them BOTHER, so the kernel
  // takes c_ispeed and c_ospeed as given.
  line.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  line.c_ispeed = baud;
  line.c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &line) != 0) throw std::runtime_error("TCSETS2 failed");
}

}  // namespace velmora::testing
