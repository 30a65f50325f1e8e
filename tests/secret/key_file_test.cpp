/*
 * Checks the on-disk rules of KeyFile, each test in its own scratch folder. The first
 * load_or_create must create the missing folders and a key file of exactly SecretKey::size bytes
 * with owner-only modes, and a later call must return the same key. A valid file that is then
 * given wider permissions, a wrong size or a symlink must be refused. A folder that cannot be made
 * must be named in the error.
 */
#include "shell/secret/key_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Uses lstat so a symlink reports its own mode, not its target's; the 07777 mask drops the
// file-type bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(KeyFile, FirstUseCreatesAKeyOnlyItsOwnerCanReadAndLaterUsesKeepIt) {
  testing::ScratchFolder scratch;
  // Neither folder exists yet, so load_or_create has to create both levels.
  const fs::path folder = scratch.path() / "config" / "com.velmora.pos";
  const fs::path file = folder / "token.key";

  auto created = KeyFile(file).load_or_create();
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(fs::file_size(file), SecretKey::size);
  // Only the key itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  auto again = KeyFile(file).load_or_create();
  ASSERT_TRUE(again.ok()) << again.error();
  // A second KeyFile object over the same path must read the stored key rather than make a new
  // one.
  EXPECT_TRUE(again.value() == created.value());
}

TEST(KeyFile, RefusesAKeyFileThatIsNotPrivateOrNotAKey) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  // Each case spoils a valid key file in exactly one way.
  const Case cases[] = {
      {"readable by the group",
       [](const fs::path& f) { fs::permissions(f, fs::perms::group_read, fs::perm_options::add); }},
      {"readable by others",
       [](const fs::path& f) { fs::permissions(f, fs::perms::others_read, fs::perm_options::add); }},
      {"too short", [](const fs::path& f) { fs::resize_file(f, SecretKey::size - 1); }},
      {"too long", [](const fs::path& f) { fs::resize_file(f, SecretKey::size + 1); }},
      {"a symbolic link",
       [](const fs::path& f) {
         // The target keeps its 0600 mode and correct size, so being a link is the only thing that
         // differs.
         fs::rename(f, f.string() + ".real");
         fs::create_symlink(f.string() + ".real", f);
       }},
  };
  // A fresh scratch folder per case keeps one spoil from leaking into the next.
  for (const auto& c : cases) {
    testing::ScratchFolder scratch;
    const fs::path file = scratch.path() / "token.key";
    ASSERT_TRUE(KeyFile(file).load_or_create().ok());
    c.spoil(file);
    auto loaded = KeyFile(file).load_or_create();
    EXPECT_FALSE(loaded.ok()) << c.what;
  }
}

TEST(KeyFile, ReportsAFolderItCannotMake) {
  testing::ScratchFolder scratch;
  // A plain file named config makes creating config/com.velmora.pos fail; the error must then
  // mention that path.
  std::ofstream(scratch.path() / "config").put('x');  // a file where the configuration folder should be
  auto loaded = KeyFile(scratch.path() / "config" / "com.velmora.pos" / "token.key").load_or_create();
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().find("config"), std::string::npos) << loaded.error();
}

}  // namespace
}  // namespace velmora
