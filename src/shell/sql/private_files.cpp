/*
 * Creates the private folder and the database file, and on POSIX tightens their permissions to the
 * owner. make_private_folder and prepare_database_file create, and the latter reports whether the
 * database starts fresh. narrow_database_files and narrow_private_folder restrict what exists: the
 * file, its -wal and -shm companions, and the folder. On Windows only creation and the file checks
 * run, and permissions come from the profile. Every failure returns a message naming the path.
 */
#include "shell/sql/private_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#endif

namespace velmora {
namespace {

std::string cannot_open(const std::filesystem::path& file, const std::string& why) {
  return "unable to open database file " + file.string() + ": " + why;
}

#ifndef _WIN32
// errno must be read right after the failing call, before anything else can overwrite it.
std::string reason() { return std::strerror(errno); }

// Narrows what we own to `mode`; another user's file is left alone (and would fail later on its own).
Result<void> narrow(int fd, const std::filesystem::path& path, mode_t mode) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("unable to inspect " + path.string() + ": " + reason());
  // Only permission bits are compared, so a file that already has `mode` is left untouched.
  if (info.st_uid != ::geteuid() || (info.st_mode & 0777) == mode) return {};
  // fchmod works on the descriptor already inspected, so the file checked is the file changed.
  if (::fchmod(fd, mode) != 0) return fail("unable to restrict " + path.string() + ": " + reason());
  return {};
}
#endif

}  // namespace

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) {
    // Parent folders get default permissions; only the last folder is made 0700.
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return fail("unable to create the folder " + folder.string() + ": " + ec.message());
  }
#ifdef _WIN32
  std::filesystem::create_directory(folder, ec);  // the profile's own access rules apply
  if (ec) return fail("unable to create the folder " + folder.string() + ": " + ec.message());
  return {};
#else
  // An existing folder is accepted with its current mode; narrow_private_folder tightens it later.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("unable to create the folder " + folder.string() + ": " + reason());
  // Fails when the name is a symlink or not a directory, for example a regular file that caused
  // EEXIST.
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail("unable to create the folder " + folder.string() + ": " + reason());
  return {};
#endif
}

Result<DatabaseFile> prepare_database_file(const std::filesystem::path& file) {
#ifdef _WIN32
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  // Checked before ec, because a missing file also sets ec.
  if (status.type() == std::filesystem::file_type::not_found) return DatabaseFile::fresh;
  if (ec) return fail(cannot_open(file, ec.message()));
  if (status.type() != std::filesystem::file_type::regular) return fail(cannot_open(file, "not a regular file"));
  return std::filesystem::file_size(file, ec) == 0 && !ec ? DatabaseFile::fresh : DatabaseFile::existing;
#else
  // Opened for writing so that a read-only file or file system is told now, not at the first sale.
  bool created = false;
  // O_NONBLOCK keeps a FIFO at this path from blocking the open, and S_ISREG below then rejects
  // it.
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd && errno == ENOENT) {
    // O_EXCL makes the open fail rather than take over a file that appeared since the first
    // attempt.
    fd = UniqueFd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    created = true;
  }
  if (!fd) return fail(cannot_open(file, reason()));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(cannot_open(file, reason()));
  if (!S_ISREG(info.st_mode)) return fail(cannot_open(file, "not a regular file"));
  // A zero-length existing file is also treated as fresh.
  return created || info.st_size == 0 ? DatabaseFile::fresh : DatabaseFile::existing;
#endif
}

Result<void> narrow_database_files(const std::filesystem::path& file) {
#ifdef _WIN32
  (void)file;
  return {};
#else
  // The main file must exist, while a missing -wal or -shm file is skipped.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path path = file.string() + suffix;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
      if (*suffix != '\0' && errno == ENOENT) continue;
      return fail(cannot_open(path, reason()));
    }
    if (auto narrowed = narrow(fd.get(), path, 0600); !narrowed) return narrowed;
  }
  return {};
#endif
}

Result<void> narrow_private_folder(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail("unable to inspect " + folder.string() + ": " + reason());
  return narrow(fd.get(), folder, 0700);
#endif
}

}  // namespace velmora
