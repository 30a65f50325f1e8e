#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"
#include "shell/instance/instance_lock.h"

namespace velmora {
namespace {

constexpr const char* kLockFile = "instance.lock";

LockAttempt unavailable(const std::filesystem::path& file, int error) {
  return {LockOutcome::Unavailable, std::nullopt, "unable to lock " + file.string() + ": " + std::strerror(error)};
}

}  // namespace

LockAttempt InstanceLock::try_take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kLockFile;
  // Close-on-exec: a child of ours (the web and network processes) must never
  // hold the lock on after we are gone. Non-blocking: a FIFO in its place must
  // not stall the start.
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0600));
  // A read-only folder that already holds the file is still locked through a read-only descriptor.
  if (!fd && (errno == EROFS || errno == EACCES)) fd = UniqueFd(::open(file.c_str(), O_RDONLY | kFlags));
  if (!fd) return unavailable(file, errno);
  struct stat info {};
  const int inspected = ::fstat(fd.get(), &info) == 0 ? 0 : errno;
  if (inspected != 0 || !S_ISREG(info.st_mode)) return unavailable(file, inspected != 0 ? inspected : EINVAL);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {LockOutcome::HeldElsewhere, std::nullopt, {}};
    return unavailable(file, errno);
  }
  return {LockOutcome::Taken, InstanceLock(fd.release()), {}};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle(std::exchange(other.handle, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (handle >= 0) ::close(static_cast<int>(handle));
    handle = std::exchange(other.handle, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

}  // namespace velmora
