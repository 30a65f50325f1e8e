// The two native bodies over the process-wide protection, with the key file
// standing in for the Secret Service as it does where none answers.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <memory>
#include <vector>

#include "absent_key_source.h"
#include "lib/token_commands.h"
#include "scratch_folder.h"
#include "shell/secret/key_file.h"
#include "shell/secret/key_sealed_protection.h"

namespace velmora {
namespace {

using testing::NoSecretService;

std::unique_ptr<SecretProtection> protection_over(std::vector<std::unique_ptr<KeySource>> sources) {
  return std::make_unique<KeySealedProtection>(std::move(sources));
}

class TokenCommands : public ::testing::Test {
 protected:
  void use_key_file() {
    std::vector<std::unique_ptr<KeySource>> sources;
    sources.push_back(std::make_unique<NoSecretService>());
    sources.push_back(std::make_unique<KeyFile>(key_file()));
    set_process_secret_protection(protection_over(std::move(sources)));
  }
  std::filesystem::path key_file() const { return scratch_folder.path() / "com.velmora.pos" / "token.key"; }
  void TearDown() override { set_process_secret_protection(nullptr); }

 private:
  testing::ScratchFolder scratch_folder;
};

const std::string kToken = "17|bearer-token-of-the-cashier";

TEST_F(TokenCommands, ProtectedTokenComesBackInClearAfterARestart) {
  use_key_file();
  auto sealed = protect_token(kToken);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed.value().find(kToken), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(key_file()));

  use_key_file();  // a new process: the key comes back from the file
  auto clear = unprotect_token(sealed.value());
  ASSERT_TRUE(clear.ok()) << clear.error();
  EXPECT_EQ(clear.value(), kToken);
}

TEST_F(TokenCommands, TamperedTextOrALostKeyGivesNoToken) {
  use_key_file();
  std::string sealed = protect_token(kToken).value();
  std::string tampered = sealed;
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(unprotect_token(tampered).ok());

  std::filesystem::remove(key_file());
  use_key_file();
  auto after_loss = unprotect_token(sealed);
  ASSERT_FALSE(after_loss.ok());
  EXPECT_EQ(after_loss.error().find(kToken), std::string::npos);
}

TEST_F(TokenCommands, NoKeySourceIsAFailureNotAToken) {
  std::vector<std::unique_ptr<KeySource>> sources;
  sources.push_back(std::make_unique<NoSecretService>());
  set_process_secret_protection(protection_over(std::move(sources)));
  auto sealed = protect_token(kToken);
  ASSERT_FALSE(sealed.ok());
  EXPECT_NE(sealed.error().find("no per-user key"), std::string::npos) << sealed.error();
  EXPECT_EQ(sealed.error().find(kToken), std::string::npos);
}

// Where no Secret Service answers, the program's key lives in the per-user
// configuration folder, which follows $XDG_CONFIG_HOME.
TEST(PlatformProtection, WithoutASecretServiceTheKeyFileIsInTheConfigFolder) {
  testing::ScratchFolder scratch;
  ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  // GLib reads the folder once per process: never let this test write into a real home.
  if (std::filesystem::path(g_get_user_config_dir()) != scratch.path()) GTEST_SKIP() << "config folder already read";
  auto protection = platform_secret_protection();
  auto sealed = protection->protect(kToken);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  const auto file = scratch.path() / "com.velmora.pos" / "token.key";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(platform_secret_protection()->unprotect(sealed.value()).value(), kToken);
}

}  // namespace
}  // namespace velmora
