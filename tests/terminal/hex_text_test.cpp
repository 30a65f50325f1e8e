/*
 * Checks the hex-text helpers on fixed cases: cleaning removes 0x and 0X prefixes and then white
 * space, parsing reads the cleaned text two characters at a time into bytes or names the offset of
 * the first bad pair, and dumping prints upper-case pairs with single spaces.
 */
#include "terminal/hex_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(HexText, CleaningRemovesPrefixesThenSeparators) {
  // Prefixes go first: in "0 x41" the space still parts 0 from x when prefixes are sought, so both
  // survive, and "00x41" loses only its inner 0x to leave 041.
  const struct {
    std::string input;
    std::string cleaned;
  } cases[] = {
      {"0x0A 0x1B", "0A1B"}, {"0a1b", "0a1b"}, {"0X0A\t0X1B", "0A1B"},
      {"0A\r\n1B", "0A1B"},  {"0x0x41", "41"}, {"A0xB", "AB"},
      {"0 x41", "0x41"},  // a prefix split by white space is no prefix
      {"0x0X41", "41"},      {" \t\r\n", ""},  {"0x", ""},
      {"00x41", "041"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_hex_text(c.input), c.cleaned) << c.input;
}

TEST(HexText, ParsingReadsPairsAndNamesTheFirstBadPosition) {
  // Offsets count bytes and always start a pair: in "ABC" the lone C fails at 2, and a multi-byte
  // character split over two pairs fails at the first of them.
  const struct {
    std::string cleaned;
    std::vector<std::uint8_t> bytes;
    std::string failure;
  } cases[] = {
      {"0A1B", {0x0A, 0x1B}, ""},
      {"0a1b", {0x0A, 0x1B}, ""},
      {"00FFfe7F", {0x00, 0xFF, 0xFE, 0x7F}, ""},
      {"0G", {}, "HEX غير صحيح عند الموضع 0"},
      {"001G", {}, "HEX غير صحيح عند الموضع 2"},
      {"0x41", {}, "HEX غير صحيح عند الموضع 0"},
      {"+A", {}, "HEX غير صحيح عند الموضع 0"},
      {"00-A", {}, "HEX غير صحيح عند الموضع 2"},
      {"\xC3\xA9", {}, "HEX غير صحيح عند الموضع 0"},  // é: a pair holding a non-ASCII byte
      {"41\xD8\xA7"
       "00",
       {},
       "HEX غير صحيح عند الموضع 2"},  // Arabic alef
      {"4\xC3\xA9"
       "0",
       {},
       "HEX غير صحيح عند الموضع 0"},             // the character straddles two pairs
      {"ABC", {}, "HEX غير صحيح عند الموضع 2"},  // odd: the lone last digit is no pair
  };
  for (const auto& c : cases) {
    auto parsed = parse_hex_bytes(c.cleaned);
    if (c.failure.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.cleaned;
      EXPECT_EQ(parsed.value(), c.bytes);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.cleaned;
      EXPECT_EQ(parsed.error(), c.failure);
    }
  }
}

TEST(HexText, DumpIsUpperCasePairsSeparatedBySingleSpaces) {
  EXPECT_EQ(hex_dump(std::vector<std::uint8_t>{0x0A, 0xFF, 0x00}), "0A FF 00");
  EXPECT_EQ(hex_dump(std::vector<std::uint8_t>{0x5C}), "5C");
  EXPECT_EQ(hex_dump(std::vector<std::uint8_t>{}), "");
}

}  // namespace
}  // namespace velmora
