/*
 * Reads or creates the per-user key file. Loading opens the path without following links and
 * refuses it unless it is a regular file owned by the effective user, with no group or other
 * permission bits and exactly SecretKey::size bytes. A missing file is reported as not found; any
 * other problem is a failure. Creating writes a fresh random key to a per-process staging file,
 * syncs it and hard-links it into place, so the key appears at its path only when complete.
 */
#include "shell/secret/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/unique_fd.h"

namespace velmora {
namespace {

std::string reason() { return std::strerror(errno); }

// Loops over short reads and retries EINTR. End of file before size bytes is a failure, since the
// file's size was already checked.
Result<void> read_all(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot read the key file: " + (n < 0 ? reason() : std::string("it is too short")));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Loops because a write may take fewer bytes than asked; EINTR is retried.
Result<void> write_all(int fd, const unsigned char* in, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot write the key file: " + reason());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Missing is not a failure: the caller then creates the key.
enum class Found { Yes, No };

Result<Found> load_existing(const std::filesystem::path& path, SecretKey& key) {
  // With O_NOFOLLOW, a symbolic link at the path makes open fail with an error other than ENOENT,
  // so it is reported rather than treated as missing.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Found::No;
    return fail("cannot open the key file " + path.string() + ": " + reason());
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail("cannot inspect the key file: " + reason());
  if (!S_ISREG(info.st_mode)) return fail("the key file " + path.string() + " is not a regular file");
  if (info.st_uid != ::geteuid()) return fail("the key file " + path.string() + " belongs to another user");
  // The mask 077 keeps only the group and other bits: 0600 or 0400 pass, 0640 fails.
  if ((info.st_mode & 077) != 0) return fail("the key file " + path.string() + " is readable by other users");
  if (info.st_size != static_cast<off_t>(SecretKey::size))
    return fail("the key file " + path.string() + " has the wrong size");
  auto read = read_all(fd.get(), key.data(), SecretKey::size);
  if (!read) return fail(read.error());
  return Found::Yes;
}

Result<void> make_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // Ancestors are made with default modes; only the key's own folder is created with 0700, and an
  // existing folder is accepted.
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return fail("cannot create the folder " + folder.parent_path().string() + ": " + error.message());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create the folder " + folder.string() + ": " + reason());
  }
  return {};
}

// Written in full under a private name, then linked into place: a crash never
// leaves a short key file, and of two starts racing, one key wins for both.
Result<Found> create_key(const std::filesystem::path& path, SecretKey& key) {
  auto folder = make_folder(path.parent_path());
  if (!folder) return fail(folder.error());
  auto fresh = SecretKey::random();
  if (!fresh) return fail(fresh.error());

  const std::filesystem::path staging = path.string() + ".new-" + std::to_string(::getpid());
  ::unlink(staging.c_str());  // left by a crashed earlier start with this pid
  UniqueFd fd(::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail("cannot create the key file " + path.string() + ": " + reason());
  // fchmod sets exactly 0600, whatever the umask did to the mode given at creation.
  Result<void> written = ::fchmod(fd.get(), 0600) == 0
                             ? write_all(fd.get(), fresh->data(), SecretKey::size)
                             : Result<void>(fail("cannot set the key file's mode: " + reason()));
  // The data is flushed before the link, so the name never points at a key that a crash could
  // lose; a failed close also counts as a failed write.
  if (written && ::fsync(fd.get()) != 0) written = fail("cannot write the key file: " + reason());
  if (!fd.close() && written) written = fail("cannot write the key file: " + reason());
  if (!written) {
    ::unlink(staging.c_str());
    return fail(written.error());
  }
  // link fails with EEXIST when another start placed its key first. errno is saved because the
  // unlink that follows may change it. The staging name is removed either way, since the linked
  // path keeps the file.
  const int linked = ::link(staging.c_str(), path.c_str());
  const int link_errno = errno;
  ::unlink(staging.c_str());
  if (linked != 0) {
    if (link_errno == EEXIST) return load_existing(path, key);
    return fail("cannot create the key file " + path.string() + ": " + std::strerror(link_errno));
  }
  key = std::move(fresh.value());
  return Found::Yes;
}

}  // namespace

Result<std::optional<SecretKey>> KeyFile::load() {
  SecretKey key;
  auto found = load_existing(path_, key);
  if (!found) return fail(found.error());
  if (found.value() == Found::No) return std::optional<SecretKey>();
  return std::optional<SecretKey>(std::move(key));
}

Result<SecretKey> KeyFile::load_or_create() {
  SecretKey key;
  auto found = load_existing(path_, key);
  if (!found) return fail(found.error());
  if (found.value() == Found::No) {
    found = create_key(path_, key);
    if (!found) return fail(found.error());
    // Found::No can come back only through load_existing after EEXIST, when the winner's file was
    // gone by the time it was read.
    if (found.value() == Found::No) return fail("the key file " + path_.string() + " vanished while it was created");
  }
  return key;
}

}  // namespace velmora
