#include "shell/sql/private_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora {
namespace {

#ifndef _WIN32
std::string reason() { return std::strerror(errno); }

// Narrows what we own to `mode`; another user's file is left alone (and would fail later on its own).
Result<void> narrow(int fd, const std::filesystem::path& path, mode_t mode) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("unable to inspect " + path.string() + ": " + reason());
  if (info.st_uid != ::geteuid() || (info.st_mode & 0777) == mode) return {};
  if (::fchmod(fd, mode) != 0) return fail("unable to restrict " + path.string() + ": " + reason());
  return {};
}
#endif

}  // namespace

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return fail("unable to create the folder " + folder.string() + ": " + ec.message());
  }
#ifdef _WIN32
  std::filesystem::create_directory(folder, ec);  // the profile's own access rules apply
  if (ec) return fail("unable to create the folder " + folder.string() + ": " + ec.message());
  return {};
#else
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("unable to create the folder " + folder.string() + ": " + reason());
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail("unable to create the folder " + folder.string() + ": " + reason());
  auto narrowed = narrow(fd, folder, 0700);
  ::close(fd);
  return narrowed;
#endif
}

Result<void> make_private_database_file(const std::filesystem::path& file) {
#ifdef _WIN32
  (void)file;
  return {};
#else
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path path = file.string() + suffix;
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (*suffix == '\0' ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
      if (*suffix != '\0' && errno == ENOENT) continue;
      return fail("unable to open database file " + path.string() + ": " + reason());
    }
    auto narrowed = narrow(fd, path, 0600);
    ::close(fd);
    if (!narrowed) return narrowed;
  }
  return {};
#endif
}

}  // namespace velmora
