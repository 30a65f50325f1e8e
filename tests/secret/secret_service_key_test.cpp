// Runs for real only inside a private session bus with a keyring daemon
// (see with_private_keyring.sh); skipped elsewhere.
#include "shell/secret/secret_service_key.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "absent_key_source.h"
#include "scratch_folder.h"
#include "shell/secret/key_file.h"
#include "shell/secret/key_sealed_protection.h"
#include "shell/secret/secret_protection.h"

namespace velmora {
namespace {

// Two separate objects: the second must find the key the first stored rather than create another.
TEST(SecretServiceKey, KeepsOneKeyInTheKeyring) {
  // Without this variable there is no session bus to reach, so the test is skipped.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  auto first = SecretServiceKey(SecretServiceKey::Collection::Session).load_or_create();
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = SecretServiceKey(SecretServiceKey::Collection::Session).load_or_create();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(first.value() == second.value());
  EXPECT_FALSE(first.value() == SecretKey());
}

// The program's own choice: with a Secret Service answering, no key file is made.
TEST(SecretServiceKey, ProgramKeepsItsKeyInTheSecretServiceWhenOneAnswers) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Runs only when GLib's user config directory is XDG_CONFIG_HOME, so the file check at the end
  // looks where the program itself would write.
  if (config == nullptr || std::filesystem::path(g_get_user_config_dir()) != config) {
    GTEST_SKIP() << "only inside the private keyring's scratch home";
  }
  // A second platform_secret_protection() opens the text, as a later start of the program would.
  auto protection = platform_secret_protection();
  auto sealed = protection->protect("token");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(platform_secret_protection()->unprotect(sealed.value()).value(), "token");
  // Sealing through the answering keyring must not have made a key file.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(config) / "com.velmora.pos" / "token.key"));
}

// Sources in the program's order, keyring first and then the key file; the tests below show that
// sealing names the keyring whenever it answers.
std::unique_ptr<KeySealedProtection> start_with(std::unique_ptr<KeySource> keyring, const std::filesystem::path& file) {
  std::vector<std::unique_ptr<KeySource>> sources;
  sources.push_back(std::move(keyring));
  sources.push_back(std::make_unique<KeyFile>(file));
  return std::make_unique<KeySealedProtection>(std::move(sources));
}

// Each protection object below is one start of the program, with the keyring
// answering or not.
TEST(SecretServiceKey, ATokenSealedWithTheKeyringIsNeverOpenedWithTheKeyFile) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  testing::ScratchFolder scratch;
  // The key file lives under the scratch folder, so no real configuration is touched.
  const auto file = scratch.path() / "com.velmora.pos" / "token.key";
  const std::string sealed = start_with(std::make_unique<SecretServiceKey>(SecretServiceKey::Collection::Session), file)
                                 ->protect("token")
                                 .value();
  EXPECT_EQ(sealed.rfind("v2:secret-service:", 0), 0u);

  auto without_keyring = start_with(std::make_unique<testing::NoSecretService>(), file);
  auto opened = without_keyring->unprotect(sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("not available now"), std::string::npos) << opened.error();
  // The refused open must not have made a key file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(file));

  // A new SecretServiceKey must find the key stored during the sealing start.
  auto keyring_back = start_with(std::make_unique<SecretServiceKey>(SecretServiceKey::Collection::Session), file);
  EXPECT_EQ(keyring_back->unprotect(sealed).value(), "token");
}

TEST(SecretServiceKey, ATokenSealedWithTheKeyFileStillOpensWhenTheKeyringAnswers) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  testing::ScratchFolder scratch;
  const auto file = scratch.path() / "com.velmora.pos" / "token.key";
  // With the keyring absent, sealing falls to the key file and names it.
  const std::string sealed = start_with(std::make_unique<testing::NoSecretService>(), file)->protect("token").value();
  EXPECT_EQ(sealed.rfind("v2:key-file:", 0), 0u);

  auto keyring_appeared = start_with(std::make_unique<SecretServiceKey>(SecretServiceKey::Collection::Session), file);
  // The header names key-file, so the text opens with that key even though the keyring now
  // answers.
  EXPECT_EQ(keyring_appeared->unprotect(sealed).value(), "token");
}

// Last in this file: it locks the keyring. A locked keyring is never asked to
// unlock (that would prompt and hold the window's thread); the key file serves.
TEST(SecretServiceKey, LockedKeyringIsPassedOverWithoutAPrompt) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  GError* error = nullptr;
  // Locks the default collection directly through libsecret; secret_service_lock_sync returns how
  // many objects it locked, so at least 1 is required.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
  // g_list_free frees only the list cells; the collection is released later with g_object_unref.
  g_list_free(objects);

  // The Default collection is now locked, so loading must fail with this exact message rather than
  // prompt.
  auto key = SecretServiceKey(SecretServiceKey::Collection::Default).load_or_create();
  EXPECT_FALSE(key.ok());
  EXPECT_EQ(key.error(), "the keyring is locked");
  // Releases the references taken by the two libsecret lookups above.
  g_object_unref(collection);
  g_object_unref(service);
}

}  // namespace
}  // namespace velmora
