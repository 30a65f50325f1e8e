/*
 * Checks seal_text, open_text and sealed_form as plain functions over a fresh random key. Sealed
 * text must round-trip any bytes, start with "v2:<source>:", differ on each seal and never contain
 * the token. Tampered text, a changed header, non-ASCII base64 and the wrong key must all fail
 * without echoing the token. Text in the older "v1:" form, which names no source, must still open.
 */
#include "shell/secret/sealed_box.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value; the key is moved out of the Result.
SecretKey fresh_key() {
  auto key = SecretKey::random();
  EXPECT_TRUE(key.ok()) << key.error();
  return std::move(key.value());
}

const std::string kToken = "42|Xq7bH2kPz0aLr9TgVw3yNc8uEe5mJd1sQf6oKi4h";

TEST(SealedBox, TokenComesBackFromItsProtectedText) {
  const SecretKey key = fresh_key();
  // Covers an empty string, a long one, and one with an embedded NUL and 0xFF, so the length must
  // not be taken from a C string.
  for (const std::string& clear : {kToken, std::string(), std::string(5000, 'x'), std::string("\0\xff\x01", 3)}) {
    auto sealed = seal_text(key, "key-file", clear);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    auto opened = open_text(key, sealed.value());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened.value(), clear);
  }
}

TEST(SealedBox, ProtectedTextIsVersionedAndNeverHoldsTheToken) {
  const SecretKey key = fresh_key();
  auto first = seal_text(key, "key-file", kToken);
  auto second = seal_text(key, "key-file", kToken);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value().rfind("v2:key-file:", 0), 0u);
  EXPECT_NE(first.value(), kToken);
  EXPECT_EQ(first.value().find(kToken), std::string::npos);
  // A 12-character piece from inside the token must not appear either, not only the whole token.
  EXPECT_EQ(first.value().find(kToken.substr(3, 12)), std::string::npos);
  // A fresh nonce each time: the same token never gives the same text twice.
  EXPECT_NE(first.value(), second.value());
}

TEST(SealedBox, TamperedOrForeignTextGivesNoToken) {
  const SecretKey key = fresh_key();
  const std::string sealed = seal_text(key, "key-file", kToken).value();
  std::string flipped = sealed;
  // The ternary makes sure the character really changes: 'A' becomes 'B', and anything else
  // becomes 'A'.
  flipped[sealed.size() / 2] = flipped[sealed.size() / 2] == 'A' ? 'B' : 'A';
  // substr(12) drops "v2:key-file:" (12 characters), so the same body is tried under missing,
  // unknown, differently cased and empty headers.
  const std::string cases[] = {
      flipped,
      sealed.substr(0, sealed.size() - 4),
      "v2:" + sealed.substr(12),
      "v3:key-file:" + sealed.substr(12),
      "v2:Key-File:" + sealed.substr(12),
      "v2::" + sealed.substr(12),
      sealed.substr(12),
      "v1:not base64 at all!",
      "v1:",
      "",
      kToken,
  };
  for (const auto& text : cases) {
    auto opened = open_text(key, text);
    EXPECT_FALSE(opened.ok()) << text;
    if (!opened.ok()) {
      // An error message must not carry the token.
      EXPECT_EQ(opened.error().find(kToken), std::string::npos);
    }
  }
  const SecretKey other = fresh_key();
  // The same text under another random key must fail.
  EXPECT_FALSE(open_text(other, sealed).ok());
}

// A decoder that took any byte above ASCII for '/' would open such a text.
TEST(SealedBox, TextWithAByteAboveAsciiForItsSlashesGivesNoToken) {
  const SecretKey key = fresh_key();
  std::string sealed;
  // Each seal uses a fresh nonce, so resealing eventually gives base64 that contains at least one
  // '/'.
  do {
    sealed = seal_text(key, "key-file", kToken).value();
  } while (sealed.find('/') == std::string::npos);
  std::string changed = sealed;
  for (char& c : changed)
    if (c == '/') c = '\xC3';
  auto opened = open_text(key, changed);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "the protected text is not valid base64");
}

// The first form named no source; its texts still open.
TEST(SealedBox, TextsOfTheFirstFormStillOpen) {
  const SecretKey key = fresh_key();
  const std::string sealed = seal_text(key, "secret-service", kToken).value();
  ASSERT_EQ(sealed.rfind("v2:secret-service:", 0), 0u);
  // substr(18) drops "v2:secret-service:" (18 characters); the first form is just "v1:" and the
  // body.
  const std::string first_form = "v1:" + sealed.substr(18);
  EXPECT_EQ(open_text(key, first_form).value(), kToken);
  ASSERT_TRUE(sealed_form(first_form).has_value());
  EXPECT_EQ(sealed_form(first_form)->version, 1);
  EXPECT_EQ(sealed_form(sealed)->version, 2);
  EXPECT_EQ(sealed_form(sealed)->source, "secret-service");
  // A v2 header without a source is not a recognised form.
  EXPECT_FALSE(sealed_form("v2:" + sealed.substr(18)).has_value());
  EXPECT_FALSE(seal_text(key, "", kToken).ok());
  // A source containing ':' is refused, since ':' separates the header fields.
  EXPECT_FALSE(seal_text(key, "a:b", kToken).ok());
}

}  // namespace
}  // namespace velmora
