// Windows backend of the folder's lock: the lock file opened without sharing
// and held with LockFileEx. Closing the handle lets both go, and the system
// closes it when the process ends, however it ends.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <utility>

#include "base/win32_text.h"
#include "shell/instance/instance_lock.h"

namespace velmora {
namespace {

constexpr const wchar_t* kLockFile = L"instance.lock";
constexpr std::intptr_t kNone = -1;  // INVALID_HANDLE_VALUE

LockAttempt unavailable(const std::filesystem::path& file, DWORD error) {
  return {LockOutcome::Unavailable, std::nullopt,
          "unable to lock " + utf8_of(file.native()) + ": " + system_message(error)};
}

// No sharing: a second start's open fails while we hold it. Not inherited (no
// security attributes): a program we start never keeps it after us. A link in
// its place is opened itself, never followed.
HANDLE open_lock_file(const std::filesystem::path& file, DWORD access, DWORD disposition) {
  return CreateFileW(file.c_str(), access, 0, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

void release(std::intptr_t handle) {
  if (handle == kNone) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  OVERLAPPED whole{};
  // At once: the system lets a closed handle's locks go only in its own time.
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
}

}  // namespace

LockAttempt InstanceLock::try_take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kLockFile;
  HANDLE handle = open_lock_file(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  // A read-only folder or file is still locked through a read-only handle.
  if (error == ERROR_ACCESS_DENIED) {
    handle = open_lock_file(file, GENERIC_READ, OPEN_EXISTING);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (error == ERROR_SHARING_VIOLATION) return {LockOutcome::HeldElsewhere, std::nullopt, {}};
  if (handle == INVALID_HANDLE_VALUE) return unavailable(file, error);
  InstanceLock lock(reinterpret_cast<std::intptr_t>(handle));

  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return unavailable(file, GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return unavailable(file, ERROR_CANT_RESOLVE_FILENAME);
  if (GetFileType(handle) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return unavailable(file, ERROR_INVALID_PARAMETER);

  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return {LockOutcome::HeldElsewhere, std::nullopt, {}};
    return unavailable(file, error);
  }
  return {LockOutcome::Taken, std::move(lock), {}};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle(std::exchange(other.handle, kNone)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release(handle);
    handle = std::exchange(other.handle, kNone);
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(handle); }

}  // namespace velmora
