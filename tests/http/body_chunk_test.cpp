#include "shell/http/body_chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// The chunks as answered, one after the other with one reading carried along.
std::vector<std::string> answers(const std::vector<std::string>& chunks, BodyText mode) {
  JsonScan scan;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < chunks.size(); ++i)
    out.push_back(body_chunk(chunks[i], i + 1 == chunks.size(), mode, scan));
  return out;
}

struct Case {
  const char* what;
  std::vector<std::string> chunks;
  std::vector<std::string> answers;
};

TEST(BodyChunk, TextAsItIsBytesInBase64TheLastChunkInUpperCase) {
  const std::vector<Case> cases = {
      {"text in two chunks", {"{\"name\":\"\u0642", "\u0647\"}"}, {"t{\"name\":\"\u0642", "T\u0647\"}"}},
      {"an empty body", {""}, {"T"}},
      {"bytes that are not UTF-8",
       {"ab",
        "\xFF"
        "c"},
       {"tab", "B/2M="}},
      // A NUL would end the text where the page's engine reads it.
      {"a NUL byte", {std::string("a\0b", 3)}, {"BYQBi"}},
  };
  for (const auto& c : cases) EXPECT_EQ(answers(c.chunks, BodyText::AsIs), c.answers) << c.what;
}

// Only characters inside strings are escaped, and never the one a backslash
// escapes: what is not valid JSON stays invalid.
TEST(BodyChunk, ReadAsJsonOnlyTheNonAsciiCharactersOfStringsBecomeEscapes) {
  const std::vector<Case> cases = {
      {"a name", {"{\"n\":\"\u0642\u0647\"}"}, {"T{\"n\":\"\\u0642\\u0647\"}"}},
      {"beyond the first plane", {"[\"\U0001F600\"]"}, {"T[\"\\ud83d\\ude00\"]"}},
      {"a string across chunks", {"[\"ab", "\u0642\"]"}, {"t[\"ab", "T\\u0642\"]"}},
      {"an escaped quote keeps the string open", {"[\"a\\\"", "\u0642\"]"}, {"t[\"a\\\"", "T\\u0642\"]"}},
      {"an escaped backslash ends its escape", {"[\"\\\\\u0642\"]"}, {"T[\"\\\\\\u0642\"]"}},
      {"a byte-order mark outside strings", {"\uFEFF{}"}, {"T\uFEFF{}"}},
      {"outside strings", {"[1,\u0642]"}, {"T[1,\u0642]"}},
      {"right after a backslash", {"[\"\\", "\u0642\"]"}, {"t[\"\\", "T\u0642\"]"}},
      {"ASCII only, eight bytes at a time",
       {"{\"code\":\"ABCDEFGHIJKLMNOP\",\"q\":1234567890}"},
       {"T{\"code\":\"ABCDEFGHIJKLMNOP\",\"q\":1234567890}"}},
      {"a chunk in base64 still moves the reading", {"[\"a\xFF", "\u0642\"]"}, {"bWyJh/w==", "T\\u0642\"]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(answers(c.chunks, BodyText::AsciiJson), c.answers) << c.what;
}

}  // namespace
}  // namespace velmora
