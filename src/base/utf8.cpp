/*
 * Checks and repairs UTF-8 by stepping through the text with utf8_sequence_at, which reports each
 * well-formed sequence, or the maximal ill-formed subpart, together with its length.
 */
#include "base/utf8.h"

#include <cstring>

namespace velmora {
namespace {

// ANDed with a word, this gives zero only when all eight bytes are below 0x80.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Eight bytes of ASCII at a time: most of a large answer is.
    if (at + 8 <= text.size() && (load_word(text.data() + at) & kHighBits) == 0) {
      at += 8;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(text, at);
    if (!sequence.well_formed) return false;
    at += sequence.length;
  }
  return true;
}

std::string repair_utf8(std::string_view text, ReplaceEach each) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = utf8_sequence_at(text, at);
    if (sequence.well_formed) {
      out.append(text.substr(at, sequence.length));
      at += sequence.length;
    } else {
      out.append(replacement_character);
      // For E2 82 then 'A', Subpart writes one U+FFFD and skips both bytes; Byte skips one byte,
      // and the lone 82 then gets a second U+FFFD.
      at += each == ReplaceEach::Subpart ? sequence.length : 1;
    }
  }
  return out;
}

}  // namespace velmora
