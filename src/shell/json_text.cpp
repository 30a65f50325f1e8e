#include "shell/json_text.h"

#include "base/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora {
namespace {

// Bytes that need no escaping and stand for themselves.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      constexpr const char* kHex = "0123456789abcdef";
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(code, sizeof code);
    }
  }
}

// Whether the eight bytes at `at` all stand for themselves (0x20-0x7E, no
// quote, no backslash), tested at once.
bool plain_word(const unsigned char* at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if (word & kHighs) return false;
  // With every byte below 0x80, a byte below n sets its high bit here.
  const auto any_below = [](std::uint64_t w, std::uint64_t n) { return ((w - kOnes * n) & ~w & kHighs) != 0; };
  const auto any_equal = [&](std::uint64_t w, std::uint64_t c) { return any_below(w ^ (kOnes * c), 1); };
  return !any_below(word, 0x20) && !any_equal(word, '"') && !any_equal(word, '\\') && !any_equal(word, 0x7F);
}

void append_hex4(std::string& out, unsigned unit) {
  constexpr const char* kHex = "0123456789abcdef";
  const char code[] = {
      '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(code, sizeof code);
}

}  // namespace

void append_unicode_escape(std::string& out, char32_t point) {
  if (point < 0x10000) return append_hex4(out, point);
  const char32_t above = point - 0x10000;
  append_hex4(out, 0xD800 + (above >> 10));
  append_hex4(out, 0xDC00 + (above & 0x3FF));
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t run = 0;  // start of the bytes not yet appended, all standing for themselves
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size && plain_word(s + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = s[i];
    if (kPlainAscii[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const Utf8Sequence sequence = utf8_sequence_at(text, i);
      out.append(text.data() + run, i - run);
      append_unicode_escape(out, sequence.point);
      i += sequence.well_formed ? sequence.length : 1;
      run = i;
      continue;
    } else {
      out.append(text.data() + run, i - run);
      append_escape(out, c);
    }
    run = ++i;
  }
  out.append(text.data() + run, size - run);
  out += '"';
}

Json encoded_json(std::string_view text) { return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end())); }

Json verbatim_answer(std::string_view text) { return encoded_json(text); }

Json decoded_json(const Json& answer) {
  if (!answer.is_binary()) return answer;
  const auto& bytes = answer.get_binary();
  return Json::parse(bytes.begin(), bytes.end());
}

}  // namespace velmora
