#include "shell/http/body_piece.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "shell/http/base64.h"
#include "shell/json_text.h"

namespace velmora {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t word_at(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether any byte of `word` (all below 0x80) equals `c`.
bool any_equal(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kOnes * c);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// Eight bytes that change nothing in the JSON reading and are copied as they are.
bool plain_word(std::uint64_t word) { return (word & kHighs) == 0 && !any_equal(word, '"') && !any_equal(word, '\\'); }

// Reads `piece` as JSON text from `scan` on; appends it to `out` when given,
// with the non-ASCII characters of strings escaped (`piece` is then
// well-formed UTF-8).
void read_json(std::string_view piece, JsonScan& scan, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t size = piece.size();
  std::size_t run = 0;  // start of the bytes not yet appended
  std::size_t i = 0;
  while (i < size) {
    if (!scan.escaped && i + 8 <= size && plain_word(word_at(s + i))) {
      i += 8;
      continue;
    }
    const unsigned char c = s[i];
    if (scan.escaped) {
      scan.escaped = false;  // the escaped character, whatever it is, is copied as it is
      i += c >= 0x80 && out ? utf8_sequence_at(piece, i).length : 1;
      continue;
    }
    if (c == '"') {
      scan.in_string = !scan.in_string;
    } else if (c == '\\') {
      scan.escaped = scan.in_string;
    } else if (c >= 0x80 && scan.in_string && out) {
      const Utf8Sequence sequence = utf8_sequence_at(piece, i);
      out->append(piece.data() + run, i - run);
      append_unicode_escape(*out, sequence.point);
      i += sequence.length;
      run = i;
      continue;
    }
    ++i;
  }
  if (out) out->append(piece.data() + run, size - run);
}

}  // namespace

std::string body_piece(std::string_view piece, bool done, BodyText mode, JsonScan& scan) {
  std::string answer;
  const bool text = piece.find('\0') == std::string_view::npos && is_well_formed_utf8(piece);
  if (!text) {
    if (mode == BodyText::AsciiJson) read_json(piece, scan, nullptr);
    answer = done ? "B" : "b";
    answer += base64_encode(piece);
    return answer;
  }
  answer.reserve(piece.size() + (mode == BodyText::AsciiJson ? piece.size() / 4 : 0) + 1);
  answer = done ? "T" : "t";
  if (mode == BodyText::AsciiJson) {
    read_json(piece, scan, &answer);
  } else {
    answer.append(piece);
  }
  return answer;
}

}  // namespace velmora
