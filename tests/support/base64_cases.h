/*
 * Pairs each base64 text a page might send with the bytes it must decode to, or with no bytes when
 * it must be refused, so every decoder run over the table is held to the same rules. Accepted
 * texts are whole groups of four standard-alphabet characters, with padding only at the end of the
 * last group; whitespace, URL-safe characters and bytes outside the alphabet are refused.
 */
#pragma once
// The base64 that the bridge and the HTTP service take from a page, and what
// they refuse: one table, run through each of them and through the codec.
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

struct Base64Case {
  // Describes the case in words; the expected result does not depend on it.
  const char* what;
  // The exact input, built as std::string so it can hold a NUL or a byte above ASCII.
  std::string text;
  // An empty string is not a refusal: the "empty" row expects zero bytes and acceptance.
  std::optional<std::string> bytes;  // none: refused
};

inline std::vector<Base64Case> base64_cases() {
  using std::string;
  // Spare bits: "Zg==" carries 12 bits, 8 for the byte and 4 left over, and "Zh==" differs only in
  // those 4, so both give the same byte. The NUL row passes a length of 4 because a bare literal
  // would end at its NUL.
  return {
      // RFC 4648's own examples.
      {"empty", "", ""},
      {"one byte, two padding characters", "Zg==", "f"},
      {"two bytes, one padding character", "Zm8=", "fo"},
      {"three bytes, no padding", "Zm9v", "foo"},
      {"four bytes", "Zm9vYg==", "foob"},
      {"five bytes", "Zm9vYmE=", "fooba"},
      {"six bytes", "Zm9vYmFy", "foobar"},
      {"the alphabet's last two characters", "+/+/", string("\xFB\xFF\xBF")},
      {"NUL bytes", "AAAA", string(3, '\0')},
      // The bits past the last byte are not looked at.
      {"spare bits set after one byte", "Zh==", "f"},
      {"spare bits set after two bytes", "Zm9=", "fo"},
      {"spare bits set after a whole group", "Zm9vYn==", "foob"},

      {"a length of one", "Z", std::nullopt},
      {"a length of 4n + 1", "Zm9vY", std::nullopt},
      {"padding left out after one byte", "Zg", std::nullopt},
      {"padding left out after two bytes", "Zm8", std::nullopt},
      {"padding left out after a whole group", "Zm9vYg", std::nullopt},
      {"one padding character short", "Zg=", std::nullopt},
      {"one padding character too many", "Zm8==", std::nullopt},
      {"three padding characters", "Z===", std::nullopt},
      {"padding alone", "====", std::nullopt},
      {"a single padding character", "=", std::nullopt},
      {"padding after a whole group", "Zm9v====", std::nullopt},
      {"padding inside a group", "Zm=v", std::nullopt},
      {"padding first", "=Zm9", std::nullopt},
      {"a character after padding", "Zg=A", std::nullopt},
      {"a group after padding", "Zg==Zg==", std::nullopt},
      {"padding in an earlier group", "Zm8=Zm9v", std::nullopt},
      {"a line feed at the end", "Zm9vZm8\n", std::nullopt},
      {"a carriage return and line feed", "Zm9vZg\r\n", std::nullopt},
      {"a space first", " Zm9", std::nullopt},
      {"a space inside", "Zm9v Zm9", std::nullopt},
      {"a tab inside", "Zm\t9", std::nullopt},
      {"the URL-safe alphabet's minus", "Zm9-", std::nullopt},
      {"the URL-safe alphabet's underscore", "Zm9_", std::nullopt},
      {"a character of neither alphabet", "Zm9v!A==", std::nullopt},
      {"a NUL character", string("Zm9\0", 4), std::nullopt},
      {"a byte above ASCII", "Zm9\xC3", std::nullopt},
      {"the lowest byte above ASCII first", "\x80Zm9", std::nullopt},
      {"the highest byte in a padded group", "Zm9vZ\xFF==", std::nullopt},
  };
}

}  // namespace velmora::testing
