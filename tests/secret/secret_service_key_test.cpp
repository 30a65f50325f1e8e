// Runs for real only inside a private session bus with a keyring daemon
// (see with_private_keyring.sh); skipped elsewhere.
#include "shell/secret/secret_service_key.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include "shell/secret/secret_protection.h"

namespace velmora {
namespace {

TEST(SecretServiceKey, KeepsOneKeyInTheKeyring) {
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
  if (config == nullptr || std::filesystem::path(g_get_user_config_dir()) != config) {
    GTEST_SKIP() << "only inside the private keyring's scratch home";
  }
  auto protection = platform_secret_protection();
  auto sealed = protection->protect("token");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(platform_secret_protection()->unprotect(sealed.value()).value(), "token");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(config) / "com.velmora.pos" / "token.key"));
}

// Last in this file: it locks the keyring. A locked keyring is never asked to
// unlock (that would prompt and hold the window's thread); the key file serves.
TEST(SecretServiceKey, LockedKeyringIsPassedOverWithoutAPrompt) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
  g_list_free(objects);

  auto key = SecretServiceKey(SecretServiceKey::Collection::Default).load_or_create();
  EXPECT_FALSE(key.ok());
  EXPECT_EQ(key.error(), "the keyring is locked");
  g_object_unref(collection);
  g_object_unref(service);
}

}  // namespace
}  // namespace velmora
