/*
 * Checks that the ascii helpers fold and classify only the ASCII letters and digits while a
 * Turkish locale is active. It goes byte by byte over all 256 values, then spot-checks the string
 * helpers on header-like names and on text holding the dotted capital and dotless small I.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include "support/turkish_locale.h"

namespace velmora {
namespace {

// The locale in which the C library's folding differs from ASCII's.
TEST(Ascii, FoldsAndClassifiesAsciiAloneUnderATurkishLocale) {
  // Held for the whole test. The assertion stops the test if the locale could not be set, since
  // the checks would then show nothing about locale independence.
  testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active());
  for (int c = 0; c < 256; ++c) {
    const char character = static_cast<char>(c);
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    // Case differs by 32 in ASCII: 'A' (65) lowers to 'a' (97). Bytes 128 to 255 must come back
    // unchanged.
    EXPECT_EQ(ascii::to_lower(character), upper ? static_cast<char>(c + 32) : character) << c;
    EXPECT_EQ(ascii::to_upper(character), lower ? static_cast<char>(c - 32) : character) << c;
    EXPECT_EQ(ascii::is_alpha(character), upper || lower) << c;
    EXPECT_EQ(ascii::is_digit(character), digit) << c;
    EXPECT_EQ(ascii::is_alnum(character), upper || lower || digit) << c;
  }
  EXPECT_EQ(ascii::lower("TRANSFER-ENCODING"), "transfer-encoding");
  EXPECT_EQ(ascii::upper("options"), "OPTIONS");
  EXPECT_TRUE(ascii::equal_ignoring_case("ORIGIN", "Origin"));
  EXPECT_TRUE(ascii::starts_with_ignoring_case("PROXY-AUTHORIZATION", "Proxy-"));
  // Dotted capital İ and dotless ı are other letters, not I and i.
  EXPECT_FALSE(ascii::equal_ignoring_case("Or\u0130gin", "Origin"));
  EXPECT_FALSE(ascii::equal_ignoring_case("or\u0131gin", "origin"));
  EXPECT_EQ(ascii::lower("\u0130STANBUL"), "\u0130stanbul");
  EXPECT_FALSE(ascii::equal_ignoring_case("Origin", "Origi"));
  // A prefix longer than the text never matches.
  EXPECT_FALSE(ascii::starts_with_ignoring_case("Sec", "Sec-"));
}

}  // namespace
}  // namespace velmora
