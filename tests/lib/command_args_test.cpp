/*
 * Pins the texts that float_text, quoted_text and describe_found give for values found in a
 * command's arguments, the same texts the dispatch refusals quote.
 */
#include "lib/command_args.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A whole float keeps its ".0", and neither tiny nor huge values switch to exponent form; 2^64,
// 18446744073709551616, prints as 18446744073709552000.0, the shortest digits that read back as
// the same double, padded with zeros.
TEST(FoundValue, FloatsAreTheShortestRoundTripInPlainNotation) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {9600.5, "9600.5"},
      {9600.0, "9600.0"},
      {2000.5, "2000.5"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {-0.0, "-0.0"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000.0"},
      {18446744073709551616.0, "18446744073709552000.0"},
      {123456.789e3, "123456789.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(FoundValue, StringsAreQuotedWithEscapes) {
  EXPECT_EQ(quoted_text("9600"), "\"9600\"");
  EXPECT_EQ(quoted_text("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quoted_text("l1\nl2\r\t"), R"("l1\nl2\r\t")");
  EXPECT_EQ(quoted_text(std::string("x\0y\x1b", 4)), R"("x\0y\u{1b}")");
  EXPECT_EQ(quoted_text("كوم\u200F3"), "\"كوم\\u{200f}3\"");  // a direction mark would be invisible
  EXPECT_EQ(quoted_text("\xff"), "\"\xEF\xBF\xBD\"");
}

// A number written with an exponent is a float even when whole, so 1e3 is described as floating
// point `1000.0`, while the largest u64 stays an integer.
TEST(FoundValue, EveryJsonKindHasItsDescription) {
  const struct {
    const char* json;
    const char* found;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"9600.0", "floating point `9600.0`"},
      {"1e3", "floating point `1000.0`"},
      {R"("abc")", R"(string "abc")"},
      {"[1]", "sequence"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_found(Json::parse(c.json)), c.found) << c.json;
}

}  // namespace
}  // namespace velmora
