/*
 * Checks hex_digit_value over all 256 byte values. Only 0-9, a-f and A-F have a value, with upper
 * case folded to its lower-case position; every other byte gives -1.
 */
#include "base/hex_digit.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(HexDigit, OnlyAsciiDigitsOfEitherCaseHaveAValue) {
  const std::string digits = "0123456789abcdef";
  for (int c = 0; c < 256; ++c) {
    const char character = static_cast<char>(c);
    const auto lower = digits.find(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    const int expected = lower == std::string::npos ? -1 : static_cast<int>(lower);
    EXPECT_EQ(hex_digit_value(character), expected) << c;
  }
}

}  // namespace
}  // namespace velmora
