// Linux backend of the serial-port layer over termios: raw 8N1, no flow control, held exclusively. Only a
// terminal that no session has as its controlling terminal opens, and a connection puts back at close
// the line setting it found.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/program_ending.h"
#include "terminal/serial_port.h"
#include "terminal/serial_speed_linux.h"
#include "terminal/session_terminal_linux.h"

namespace velmora {

struct SerialConnection::Handle {
  int fd = -1;
  bool exclusive = false;             // this descriptor set TIOCEXCL
  std::optional<LineSettings> found;  // the line as it was before this connection changed it
  std::chrono::milliseconds timeout{0};

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (fd < 0) return;
    // Whoever uses the terminal next finds it as it was; a port that has gone away takes nothing back.
    if (found) (void)write_line_settings(fd, *found);
    // The exclusive flag belongs to the terminal, not to this descriptor: drop it so others may open.
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);  // also drops the flock
  }
};

namespace {

constexpr const char* kTimedOut = "Operation timed out";
constexpr const char* kSessionTerminal = "the device is the controlling terminal of a session";

std::string cause_of(int error) { return std::strerror(error); }

// Milliseconds left until `deadline`, for poll.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// How long one poll waits before it looks whether the program is ending.
constexpr int kLookMs = 50;

// Waits for `events` until the time-out passes, or the program is ending; answers 1 when ready, 0 on
// time-out, -1 with errno set.
int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd entry{fd, events, 0};
    const int left = remaining_ms(deadline);
    const int ready = ::poll(&entry, 1, std::min(left, kLookMs));
    if (ready > 0) return ready;
    if (ready == 0 && (left <= kLookMs || program_ending())) return 0;
    if (ready < 0 && errno != EINTR) return -1;
  }
}

std::optional<speed_t> standard_speed(std::uint32_t baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
#ifdef B460800
    case 460800:
      return B460800;
#endif
#ifdef B500000
    case 500000:
      return B500000;
#endif
#ifdef B576000
    case 576000:
      return B576000;
#endif
#ifdef B921600
    case 921600:
      return B921600;
#endif
#ifdef B1000000
    case 1000000:
      return B1000000;
#endif
#ifdef B1152000
    case 1152000:
      return B1152000;
#endif
#ifdef B1500000
    case 1500000:
      return B1500000;
#endif
#ifdef B2000000
    case 2000000:
      return B2000000;
#endif
#ifdef B2500000
    case 2500000:
      return B2500000;
#endif
#ifdef B3000000
    case 3000000:
      return B3000000;
#endif
#ifdef B3500000
    case 3500000:
      return B3500000;
#endif
#ifdef B4000000
    case 4000000:
      return B4000000;
#endif
    default:
      return std::nullopt;
  }
}

std::string refused_speed(std::uint32_t baud) {
  return "baud rate " + std::to_string(baud) + " not supported by the port";
}

Result<void> configure_line(int fd, std::uint32_t baud) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(cause_of(errno));
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Reads never block: poll does the waiting, so every read is bounded by the time-out.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  const auto constant = standard_speed(baud);
  if (constant) {
    if (::cfsetispeed(&tio, *constant) != 0 || ::cfsetospeed(&tio, *constant) != 0) return fail(refused_speed(baud));
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(cause_of(errno));
  if (constant) {
    // tcsetattr succeeds when any change took; a driver that cannot run the speed keeps another one.
    termios applied{};
    if (::tcgetattr(fd, &applied) != 0) return fail(cause_of(errno));
    if (::cfgetospeed(&applied) != *constant) return fail(refused_speed(baud));
    return {};
  }
  const int error = set_arbitrary_speed(fd, baud);
  if (error == EINVAL || error == ERANGE) return fail(refused_speed(baud));
  if (error != 0) return fail(cause_of(error));
  return {};
}

Result<void> lower_modem_lines(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &lines) == 0) return {};
  // A pseudo-terminal or a port without modem lines has nothing to lower.
  if (errno == ENOTTY || errno == EINVAL) return {};
  return fail(cause_of(errno));
}

}  // namespace

SerialConnection::SerialConnection(std::unique_ptr<Handle> handle) : handle(std::move(handle)) {}
SerialConnection::SerialConnection(SerialConnection&&) noexcept = default;
SerialConnection& SerialConnection::operator=(SerialConnection&&) noexcept = default;
SerialConnection::~SerialConnection() = default;

Result<void> SerialConnection::clear() {
  if (::tcflush(handle->fd, TCIOFLUSH) != 0) return fail(cause_of(errno));
  return {};
}

SerialRead SerialConnection::read(std::span<std::uint8_t> buffer) {
  const int ready = wait_for(handle->fd, POLLIN, handle->timeout);
  if (ready < 0) return {SerialRead::Status::failed, 0, cause_of(errno)};
  if (ready == 0) return {SerialRead::Status::timed_out, 0, kTimedOut};
  for (;;) {
    const ssize_t got = ::read(handle->fd, buffer.data(), buffer.size());
    if (got >= 0) return {SerialRead::Status::bytes, static_cast<std::size_t>(got), {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {SerialRead::Status::bytes, 0, {}};
    return {SerialRead::Status::failed, 0, cause_of(errno)};
  }
}

Result<void> SerialConnection::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const int ready = wait_for(handle->fd, POLLOUT, handle->timeout);
    if (ready < 0) return fail(cause_of(errno));
    if (ready == 0) return fail(kTimedOut);
    const ssize_t put = ::write(handle->fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(cause_of(errno));
    }
    if (put == 0) return fail("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

Result<void> SerialConnection::flush() {
  while (::tcdrain(handle->fd) != 0) {
    if (errno != EINTR) return fail(cause_of(errno));
  }
  return {};
}

Result<SerialConnection> open_port(const std::string& name, std::uint32_t baud_rate,
                                   std::chrono::milliseconds timeout) {
  auto handle = std::make_unique<SerialConnection::Handle>();
  handle->timeout = timeout;
  // O_NONBLOCK keeps the open from waiting for a carrier and keeps every transfer bounded by poll.
  handle->fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle->fd < 0) return fail(cause_of(errno));
  const int fd = handle->fd;
  // Before anything takes, changes, reads or writes it: a terminal (not a file, /dev/null or the like),
  // and no session's, so that a shell's terminal is never read from, written to or left raw.
  if (termios line{}; ::tcgetattr(fd, &line) != 0) return fail(cause_of(errno));
  auto owned = is_session_terminal(fd);
  if (!owned) return fail(owned.error());
  if (owned.value()) return fail(kSessionTerminal);
  // TIOCEXCL keeps other users out, but root passes it: the flock is what refuses a second holder then.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(cause_of(EBUSY));
    return fail(cause_of(errno));
  }
  if (::ioctl(fd, TIOCEXCL) == 0) {
    handle->exclusive = true;
  } else if (errno != ENOTTY) {
    return fail(cause_of(errno));
  }
  LineSettings found;
  if (const int error = read_line_settings(fd, found); error != 0) return fail(cause_of(error));
  handle->found = found;  // from here on every way out puts it back, a refused speed included
  if (auto configured = configure_line(fd, baud_rate); !configured) return fail(configured.error());
  if (auto lowered = lower_modem_lines(fd); !lowered) return fail(lowered.error());
  return SerialConnection(std::move(handle));
}

}  // namespace velmora
