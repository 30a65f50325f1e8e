#include "shell/json_text.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "shell/call_message.h"

namespace velmora {
namespace {

// Starts from an empty buffer, so the result holds only the quoted, escaped string.
std::string as_json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonTextTest, StringsAreWrittenAsTheJsonLibraryWritesThemInAscii) {
  const std::string inputs[] = {
      "",
      "plain",
      "تم حفظ البيع بنجاح",
      "quote \" and backslash \\ and slash /",
      std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
      std::string("nul \0 inside", 12),
      "\xF0\x9F\x98\x80 four bytes",
      "{\"id\":1,\"name\":\"قهوة\",\"warehouses\":[{\"qty\":3}]}",
  };
  for (const auto& input : inputs) {
    ASSERT_TRUE(is_well_formed_utf8(input));
    const std::string written = as_json_string(input);
    // The arguments ask for no indentation and ASCII-only output, so each non-ASCII character must
    // be escaped exactly as the library escapes it.
    EXPECT_EQ(written, Json(input).dump(-1, ' ', true)) << input;
    // The written text also parses back to the same bytes.
    EXPECT_EQ(Json::parse(written).get<std::string>(), input);
  }
}

// Plain text is scanned eight bytes at a time: a character to escape at any
// place of a word is still found.
TEST(JsonTextTest, ACharacterToEscapeIsFoundAtEveryPlaceOfALongText) {
  // 17 bytes are two full eight-byte words plus one. Moving the character through all 17 places
  // puts it at every position of a word and in the tail; the two-byte characters also straddle a
  // word boundary at places 7 and 15.
  for (const std::string special : {"\"", "\\", "\x1f", "\x7f", "\x01", "\u00e9", "\u0628"}) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string input(17, 'a');
      input.replace(at, 1, special);
      EXPECT_EQ(as_json_string(input), Json(input).dump(-1, ' ', true)) << at;
      EXPECT_TRUE(is_well_formed_utf8(input));
    }
  }
  // A lead byte that needs a continuation, placed right after two clean words, must still be
  // caught.
  EXPECT_FALSE(is_well_formed_utf8(std::string(16, 'a') + "\xC3"));
  // The invalid byte sits at index 7, the last byte of the first word.
  EXPECT_FALSE(
      is_well_formed_utf8("abcdefg\xFF"
                          "abcdefgh"));
}

TEST(JsonTextTest, EachByteThatIsNotUtf8BecomesAReplacementCharacter) {
  struct Case {
    std::string input;
    std::string written;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       "\"a\\ufffdb\""},
      {"\xC3", "\"\\ufffd\""},                                   // cut short
      {"\xE2\x82x", "\"\\ufffd\\ufffdx\""},                      // cut short before the next character
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                        // overlong
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\"\xFE\"", "\"\\\"\\ufffd\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(is_well_formed_utf8(c.input));
    EXPECT_EQ(as_json_string(c.input), c.written);
    // Whatever the input, the output is valid JSON.
    EXPECT_TRUE(Json::accept(c.written));
  }
}

TEST(JsonTextTest, AnAnswerWrittenAsTextGoesOutAsItIs) {
  const std::string text = "[{\"payload\":\"{\\\"id\\\":1}\"}]";
  // encoded_json keeps the text as it is; decoded_json parses it back into a value.
  const Json answer = encoded_json(text);
  EXPECT_EQ(encode_answer(answer), text);
  EXPECT_EQ(decoded_json(answer), Json::parse(text));
  // An ordinary value is dumped compactly.
  EXPECT_EQ(encode_answer(Json({{"done", true}})), "{\"done\":true}");
}

TEST(JsonTextTest, OneJsonContainerIsTheTextOfOneObjectOrArrayAsFarAsBracketsAndStringsGo) {
  // Only the outermost container counts. A ] inside a string, an escaped quote and an escaped
  // backslash end nothing, and surrounding whitespace is allowed. A scalar, two containers,
  // trailing text, an unterminated string and empty text are refused.
  const std::pair<std::string, bool> cases[] = {
      {R"({"a":1})", true},
      {" [1,[2],{\"b\":\"]\"}]\n", true},
      {R"({"q":"a \" } b","s":"\\"})", true},
      {"{}", true},
      {"{", false},
      {"}", false},
      {"5", false},
      {R"("text")", false},
      {R"({"a":1}],[{"b":2})", false},
      {R"({"a":1} x)", false},
      {R"({"a":"open})", false},
      {R"({"a":"\"})", false},
      {"", false},
  };
  for (const auto& [text, one] : cases) EXPECT_EQ(is_one_json_container(text), one) << text;
}

}  // namespace
}  // namespace velmora
