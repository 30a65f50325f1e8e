/*
 * Tests the base64 codec. Its three decoders (to bytes, to a string, into a caller's buffer) must
 * agree on a shared table of accepted and refused texts. Encoding must give the padded form and
 * read back at every length. Decoding into a buffer must refuse when the bytes do not fit, and a
 * large text must be refused whole for one bad character anywhere in it.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/base64_cases.h"

namespace velmora {
namespace {

TEST(Base64, DecodesWhatTheTableAcceptsAndNothingElse) {
  for (const auto& c : testing::base64_cases()) {
    const auto bytes = base64_decode(c.text);
    const auto text = base64_decode_to_string(c.text);
    // On success the into-buffer result is compared like the others, which needs each accepted
    // case to fit in these 64 bytes.
    std::array<std::uint8_t, 64> room{};
    const auto written = base64_decode_into(c.text, room);
    ASSERT_EQ(bytes.has_value(), c.bytes.has_value()) << c.what;
    ASSERT_EQ(text.has_value(), c.bytes.has_value()) << c.what;
    ASSERT_EQ(written.has_value(), c.bytes.has_value()) << c.what;
    if (!c.bytes) continue;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes) << c.what;
    EXPECT_EQ(*text, *c.bytes) << c.what;
    EXPECT_EQ(std::string(room.begin(), room.begin() + *written), *c.bytes) << c.what;
  }
}

TEST(Base64, WritesThePaddedStandardFormThatReadsBack) {
  EXPECT_EQ(base64_encode(std::string_view()), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
  // Every byte value, at every length around the groups of three.
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 300; ++i) {
    const std::string text = base64_encode(bytes);
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes) << text;
    // Appended after the checks, so the first round encodes the empty vector. Since 7 is odd, 256
    // consecutive values of i * 7 + 3 cover every byte value.
    bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  }
}

TEST(Base64, IntoABufferOnlyWhenTheBytesFit) {
  std::array<std::uint8_t, 4> room{};
  // "Zm9vYg==" holds four bytes and fills the four-byte room exactly. With one byte less room, as
  // in the last case, the same text is refused.
  EXPECT_EQ(base64_decode_into("Zm9vYg==", std::span(room.data(), 4)), 4u);
  EXPECT_EQ(std::string(room.begin(), room.end()), "foob");
  EXPECT_EQ(base64_decode_into("Zm9v", std::span(room.data(), 4)), 3u);
  // Five bytes do not fit in four, so nothing is answered.
  EXPECT_FALSE(base64_decode_into("Zm9vYmE=", std::span(room.data(), 4)).has_value());
  EXPECT_FALSE(base64_decode_into("Zm9vYg==", std::span(room.data(), 3)).has_value());
}

// A print's raster is read in two halves side by side: a fault in either half,
// or at the seam, refuses the whole text.
TEST(Base64, ALargeTextDecodesWholeOrNotAtAll) {
  // 18 << 20 bytes is a multiple of three. One more byte leaves one over, so the text ends in
  // "==".
  std::vector<std::uint8_t> bytes(18u << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  bytes.push_back(7);  // a padded last group
  const std::string text = base64_encode(bytes);
  ASSERT_EQ(base64_decode(text), bytes);
  // Half the text, rounded down to whole groups of four. Spoiling at half - 1 and at half hits
  // each side of the seam between the two halves.
  const std::size_t half = text.size() / 8 * 4;
  for (const std::size_t at : {std::size_t{5}, half - 1, half, text.size() - 9}) {
    // A character outside the alphabet, padding in the middle, a space and a non-ASCII byte must
    // each refuse the whole text.
    for (const char bad : {'*', '=', ' ', '\x80'}) {
      std::string spoiled = text;
      spoiled[at] = bad;
      EXPECT_FALSE(base64_decode(spoiled).has_value()) << at << " " << int(bad);
    }
  }
}

}  // namespace
}  // namespace velmora
