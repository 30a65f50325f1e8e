// Which key opens a sealed token when the sources that answer change between
// starts. Each protection object stands for one start of the program.
#include "shell/secret/key_sealed_protection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/secret/sealed_box.h"

namespace velmora {
namespace {

// What a source keeps across starts, and whether it answers at this one.
struct Keeper {
  bool answering = true;
  std::optional<SecretKey> key;
  int keys_made = 0;
};

SecretKey copy_of(const SecretKey& key) {
  SecretKey copy;
  std::memcpy(copy.data(), key.data(), SecretKey::size);
  return copy;
}

class KeptSource final : public KeySource {
 public:
  KeptSource(std::string name, Keeper& keeper) : name_(std::move(name)), keeper_(keeper) {}
  std::string_view name() const override { return name_; }
  Result<std::optional<SecretKey>> load() override {
    if (!keeper_.answering) return fail("the " + name_ + " did not answer");
    if (!keeper_.key) return std::optional<SecretKey>();
    return std::optional<SecretKey>(copy_of(*keeper_.key));
  }
  Result<SecretKey> load_or_create() override {
    if (!keeper_.answering) return fail("the " + name_ + " did not answer");
    if (!keeper_.key) {
      keeper_.key.emplace(std::move(SecretKey::random().value()));
      ++keeper_.keys_made;
    }
    return copy_of(*keeper_.key);
  }

 private:
  std::string name_;
  Keeper& keeper_;
};

class KeyChoice : public ::testing::Test {
 protected:
  // One start of the program: the Secret Service first, then the key file.
  std::unique_ptr<KeySealedProtection> start() {
    std::vector<std::unique_ptr<KeySource>> sources;
    sources.push_back(std::make_unique<KeptSource>("secret-service", keyring));
    sources.push_back(std::make_unique<KeptSource>("key-file", file));
    return std::make_unique<KeySealedProtection>(std::move(sources));
  }
  Keeper keyring;
  Keeper file;
};

const std::string kToken = "17|bearer-token-of-the-cashier";

TEST_F(KeyChoice, ATokenSealedWithTheKeyringWaitsForTheKeyringAndNeverTakesAnotherKey) {
  const std::string sealed = start()->protect(kToken).value();
  EXPECT_EQ(sealed.rfind("v2:secret-service:", 0), 0u);

  keyring.answering = false;  // locked, slow or gone at the next start
  auto absent = start();
  auto opened = absent->unprotect(sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "the key that protected this text is not available now: the secret-service did not answer");
  EXPECT_EQ(file.keys_made, 0);  // no other key was made to try it with

  // A sign-in at that start seals with the key file, and says so.
  const std::string sealed_meanwhile = absent->protect(kToken).value();
  EXPECT_EQ(sealed_meanwhile.rfind("v2:key-file:", 0), 0u);

  keyring.answering = true;
  auto back = start();
  EXPECT_EQ(back->unprotect(sealed).value(), kToken);
  EXPECT_EQ(back->unprotect(sealed_meanwhile).value(), kToken);
  EXPECT_EQ(keyring.keys_made, 1);
}

TEST_F(KeyChoice, ATokenSealedWithTheKeyFileStillOpensOnceAKeyringAnswers) {
  keyring.answering = false;
  const std::string sealed = start()->protect(kToken).value();
  EXPECT_EQ(sealed.rfind("v2:key-file:", 0), 0u);

  keyring.answering = true;
  auto later = start();
  EXPECT_EQ(later->unprotect(sealed).value(), kToken);
  EXPECT_EQ(keyring.keys_made, 0);  // opening never makes a key
  // The next sign-in goes to the keyring, and that text names it.
  const std::string next = later->protect(kToken).value();
  EXPECT_EQ(next.rfind("v2:secret-service:", 0), 0u);
  EXPECT_EQ(start()->unprotect(next).value(), kToken);
  EXPECT_EQ(start()->unprotect(sealed).value(), kToken);
}

TEST_F(KeyChoice, TextsOfTheFirstFormOpenWithWhicheverKeptKeySealedThem) {
  // Sealed by an earlier start with the key file while a keyring also kept a key.
  keyring.answering = false;
  const std::string body = start()->protect(kToken).value().substr(std::string("v2:key-file:").size());
  keyring.answering = true;
  (void)start()->protect("another token");
  ASSERT_TRUE(keyring.key.has_value());

  EXPECT_EQ(start()->unprotect("v1:" + body).value(), kToken);
  keyring.answering = false;
  EXPECT_EQ(start()->unprotect("v1:" + body).value(), kToken);

  Keeper empty_keyring, empty_file;
  std::vector<std::unique_ptr<KeySource>> sources;
  sources.push_back(std::make_unique<KeptSource>("secret-service", empty_keyring));
  sources.push_back(std::make_unique<KeptSource>("key-file", empty_file));
  auto opened = KeySealedProtection(std::move(sources)).unprotect("v1:" + body);
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(empty_keyring.keys_made + empty_file.keys_made, 0);
}

TEST_F(KeyChoice, AKeyThatIsGoneOrASourceThatIsUnknownGivesNoToken) {
  keyring.answering = false;
  const std::string sealed = start()->protect(kToken).value();
  file.key.reset();  // the key file was deleted
  auto opened = start()->unprotect(sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "the key that protected this text is no longer kept by key-file");
  EXPECT_EQ(file.keys_made, 1);

  const std::string foreign = "v2:smart-card:" + sealed.substr(std::string("v2:key-file:").size());
  EXPECT_EQ(start()->unprotect(foreign).error(),
            "the protected text names a key source this program does not know: smart-card");
  EXPECT_EQ(start()->unprotect(kToken).error(), "the protected text has an unknown format");
}

}  // namespace
}  // namespace velmora
