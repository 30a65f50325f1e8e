#pragma once
// The exclusive lock that makes one process the owner of a configuration
// folder for the whole of its life. The system drops it when the process
// ends, however it ends: a killed owner never blocks the next start, and a
// lock file left behind means nothing by itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

struct LockAttempt;

class InstanceLock {
 public:
  // One try, without waiting.
  static LockAttempt try_take(const std::filesystem::path& folder);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(std::intptr_t handle) : handle(handle) {}
  std::intptr_t handle;  // a file descriptor here; a HANDLE on Windows
};

enum class LockOutcome {
  Taken,          // this process owns the folder now
  HeldElsewhere,  // another live process owns it
  Unavailable,    // the folder cannot hold a lock at all (read-only, not a folder, ...)
};

struct LockAttempt {
  LockOutcome outcome;
  std::optional<InstanceLock> lock;  // when taken
  std::string reason;                // when unavailable
};

}  // namespace velmora
