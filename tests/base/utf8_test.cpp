#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8, IllFormedPartsAreReplacedBySubpartOrByByte) {
  const struct {
    std::string raw;
    std::string each_subpart;
    std::string each_byte;
  } cases[] = {
      {"VELMORA_PING\r\n", "VELMORA_PING\r\n", "VELMORA_PING\r\n"},
      {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
       "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},  // مرحبا
      {"\xF0\x9F\x92\xB3", "\xF0\x9F\x92\xB3", "\xF0\x9F\x92\xB3"},
      {R, R, R},  // a replacement character that was sent stays one
      // The Unicode Standard's own example (U+FFFD substitution of maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d",
       "a" + R + R + R + R + R + R + "b" + R + "c" + R + R + "d"},
      {"\xC0\xAF", R + R, R + R},                          // overlong: C0 never starts a sequence
      {"\xE0\x80\xAF", R + R + R, R + R + R},              // overlong three-byte form
      {"\xED\xA0\x80", R + R + R, R + R + R},              // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R, R + R + R + R},  // above U+10FFFF
      {"\xE2\x82", R, R + R},                              // truncated at the end
      {"\xE2\x82(", R + "(", R + R + "("},
      {"\xE2\xC3\xA9", R + "\xC3\xA9", R + "\xC3\xA9"},  // a lead cut short by the next character
      {"a\xff"
       "b",
       "a" + R + "b", "a" + R + "b"},
      {std::string("A\0B", 3), std::string("A\0B", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.raw, ReplaceEach::Subpart), c.each_subpart) << c.raw;
    EXPECT_EQ(repair_utf8(c.raw, ReplaceEach::Byte), c.each_byte) << c.raw;
    EXPECT_EQ(is_well_formed_utf8(c.raw), c.raw == c.each_subpart) << c.raw;
  }
}

TEST(Utf8, ASequenceGivesItsCodePoint) {
  const struct {
    std::string text;
    char32_t point;
    std::size_t length;
  } cases[] = {
      {"A", U'A', 1},
      {"\xD8\xA7", U'\u0627', 2},
      {"\xE2\x80\x8F", U'\u200F', 3},
      {"\xF0\x9F\x92\xB3", U'\U0001F4B3', 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
  };
  for (const auto& c : cases) {
    const Utf8Sequence sequence = utf8_sequence_at(c.text + "!", 0);
    EXPECT_TRUE(sequence.well_formed) << c.text;
    EXPECT_EQ(sequence.point, c.point) << c.text;
    EXPECT_EQ(sequence.length, c.length) << c.text;
  }
}

}  // namespace
}  // namespace velmora
