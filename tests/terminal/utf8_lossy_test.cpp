#include "terminal/utf8_lossy.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

std::string decode(const std::string& raw) {
  return decode_utf8_lossy({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
}

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"VELMORA_PING\r\n", "VELMORA_PING\r\n"},
      {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},  // مرحبا
      {"\xF0\x9F\x92\xB3", "\xF0\x9F\x92\xB3"},
      // The Unicode Standard's own example (U+FFFD substitution of maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"\xC0\xAF", R + R},                  // overlong: C0 never starts a sequence
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xE2\x82", R},                      // truncated at the end: one replacement
      {"\xE2\x82(", R + "("},
      {"\xFF\xFE", R + R},
      {std::string("A\0B", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.raw), c.text);
}

}  // namespace
}  // namespace velmora
