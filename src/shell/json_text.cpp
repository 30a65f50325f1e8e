#include "shell/json_text.h"

#include "base/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace velmora {
namespace {

// Bytes that need no escaping and stand for themselves.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  // Only 0x20 to 0x7E qualify, minus the quote and backslash, so DEL and every byte from 0x80 take
  // the escape or UTF-8 path.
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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes at `at` as one word, when all of them are ASCII.
std::optional<std::uint64_t> ascii_word(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  // A set high bit means a byte of 0x80 or more, and the tests below hold only when every byte is
  // ASCII.
  if (word & kHighs) return std::nullopt;
  return word;
}

// With every byte below 0x80, a byte below n sets its high bit here.
bool any_below(std::uint64_t word, std::uint64_t n) { return ((word - kOnes * n) & ~word & kHighs) != 0; }
// The XOR turns each byte equal to c into zero, and a zero byte is the one value below 1.
bool any_equal(std::uint64_t word, std::uint64_t c) { return any_below(word ^ (kOnes * c), 1); }

// Whether the eight bytes at `at` all stand for themselves in a JSON string
// (0x20-0x7E, no quote, no backslash), tested at once.
bool plain_word(const unsigned char* at) {
  const auto word = ascii_word(at);
  return word && !any_below(*word, 0x20) && !any_equal(*word, '"') && !any_equal(*word, '\\') &&
         !any_equal(*word, 0x7F);
}

// Eight bytes that change nothing in a JSON reading: no quote, no backslash, nothing beyond ASCII.
bool inert_word(const unsigned char* at) {
  const auto word = ascii_word(at);
  return word && !any_equal(*word, '"') && !any_equal(*word, '\\');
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
    // The whole-word test comes first, so plain text advances eight bytes per step. Only a final
    // partial word or a word holding work is walked byte by byte.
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
      // A malformed sequence consumes one byte only, so the bytes after it are read again as a
      // fresh start.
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

namespace {

void read_json(std::string_view text, JsonScan& scan, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t run = 0;  // start of the bytes not yet appended
  std::size_t i = 0;
  while (i < size) {
    // Words are skipped only outside an escape, because the byte after a backslash must be
    // consumed alone.
    if (!scan.escaped && i + 8 <= size && inert_word(s + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = s[i];
    if (scan.escaped) {
      scan.escaped = false;  // the escaped character, whatever it is, is copied as it is
      i += c >= 0x80 && out ? utf8_sequence_at(text, i).length : 1;
      continue;
    }
    if (c == '"') {
      scan.in_string = !scan.in_string;
    } else if (c == '\\') {
      // A backslash counts as an escape only inside a string. The flag lives in scan, so an escape
      // split across two pieces still covers the first byte of the next piece.
      scan.escaped = scan.in_string;
    } else if (c >= 0x80 && scan.in_string && out) {
      const Utf8Sequence sequence = utf8_sequence_at(text, i);
      out->append(text.data() + run, i - run);
      append_unicode_escape(*out, sequence.point);
      i += sequence.length;
      run = i;
      continue;
    }
    ++i;
  }
  if (out) out->append(text.data() + run, size - run);
}

bool json_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void append_ascii_json(std::string& out, std::string_view text, JsonScan& scan) { read_json(text, scan, &out); }

// Copies nothing and only advances in_string and escaped over the text.
void read_json_text(std::string_view text, JsonScan& scan) { read_json(text, scan, nullptr); }

bool is_one_json_container(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && json_space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && json_space(static_cast<unsigned char>(text[end - 1]))) --end;
  if (begin == end || (text[begin] != '{' && text[begin] != '[')) return false;
  bool in_string = false;
  bool escaped = false;
  int depth = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // The outermost close must be the last non-space byte. "[1] [2]" closes at its first ] with
      // text still after it, so it is false.
      if (--depth == 0) return i + 1 == end;
    }
  }
  // Reached when depth never returns to zero, as in {"a":1 with no closing brace.
  return false;
}

Json encoded_json(std::string_view text) { return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end())); }

Json verbatim_answer(std::string_view text) { return encoded_json(text); }

Json decoded_json(const Json& answer) {
  if (!answer.is_binary()) return answer;
  const auto& bytes = answer.get_binary();
  return Json::parse(bytes.begin(), bytes.end());
}

}  // namespace velmora
