#include "terminal/session_terminal_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "base/unique_fd.h"

namespace velmora {
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using ProcDir = std::unique_ptr<DIR, CloseDir>;

constexpr const char* kCannotTell = "cannot tell whether a session holds the terminal: ";
constexpr const char* kTooLong =
    "cannot tell whether a session holds the terminal: the processes took too long to read";

std::string cannot_tell(int error) { return kCannotTell + std::string(std::strerror(error)); }

// The terminal's device number as tty_nr writes it. TIOCGDEV also sees through /dev/tty and /dev/console
// to the terminal behind them; the inode's own number serves a kernel without it.
Result<std::uint32_t> terminal_device(int fd) {
  unsigned int device = 0;
  if (::ioctl(fd, TIOCGDEV, &device) == 0) return std::uint32_t{device};
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(cannot_tell(errno));
  const std::uint32_t major_number = ::major(status.st_rdev);
  const std::uint32_t minor_number = ::minor(status.st_rdev);
  return (minor_number & 0xffu) | (major_number << 8) | ((minor_number & ~0xffu) << 12);
}

bool is_pid(const char* name) {
  if (*name < '1' || *name > '9') return false;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Whether any process /proc shows has `device` as its controlling terminal. A process that is gone or
// hidden from this user by the time it is read is skipped.
Result<bool> some_process_holds(std::uint32_t device, std::chrono::steady_clock::time_point deadline) {
  UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return fail(cannot_tell(errno));
  ProcDir dir(::fdopendir(proc.get()));
  if (!dir) return fail(cannot_tell(errno));
  (void)proc.release();  // the DIR owns the descriptor now
  const int proc_fd = ::dirfd(dir.get());
  char line[1024];
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    if (!is_pid(entry->d_name)) continue;
    if (std::chrono::steady_clock::now() >= deadline) return fail(kTooLong);
    const std::string path = std::string(entry->d_name) + "/stat";
    UniqueFd stat(::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat) continue;
    const ssize_t got = ::read(stat.get(), line, sizeof line);
    if (got <= 0) continue;
    if (stat_terminal_field({line, static_cast<std::size_t>(got)}) == device) return true;
  }
  if (errno != 0) return fail(cannot_tell(errno));
  return false;
}

}  // namespace

std::optional<std::uint32_t> stat_terminal_field(std::string_view stat_line) {
  // The process's name in parentheses may hold anything, ") " and digits included; the numeric fields
  // start after the last ")". Then: state, ppid, pgrp, session, tty_nr.
  const auto name_end = stat_line.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat_line.substr(name_end + 1);
  for (int field = 0; field < 5; ++field) {
    if (!rest.starts_with(' ')) return std::nullopt;
    rest.remove_prefix(1);
    const auto end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (field == 4) {
      // Written as a signed int: a large minor number sets the sign bit.
      long long number = 0;
      const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error != std::errc() || stop != value.data() + value.size() || value.empty()) return std::nullopt;
      return static_cast<std::uint32_t>(number);
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

Result<bool> is_session_terminal(int fd, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  pid_t session = 0;
  if (::ioctl(fd, TIOCGSID, &session) == 0) return true;  // the caller's own terminal
  auto device = terminal_device(fd);
  if (!device) return fail(device.error());
  return some_process_holds(device.value(), deadline);
}

}  // namespace velmora
