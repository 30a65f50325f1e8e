#pragma once
// UTF-8 as the native side reads text it did not make itself (a printer's name, a terminal's reply, a
// stored TEXT value, a value quoted in a refusal): the well-formed sequences of the Unicode Standard's
// Table 3-7, and U+FFFD in place of what is not one.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD

// What starts at `text[at]` (at < text.size()): a well-formed sequence and its code point, or the
// maximal ill-formed subpart there (at least one byte; its point is U+FFFD).
struct Utf8Sequence {
  char32_t point;
  std::size_t length;
  bool well_formed;
};
Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at);

bool is_well_formed_utf8(std::string_view text);

// What one U+FFFD stands for when ill-formed text is repaired.
enum class ReplaceEach {
  Subpart,  // each maximal ill-formed subpart (the Unicode Standard's recommended practice)
  Byte,     // each byte that is not part of a well-formed sequence
};

// `text` with U+FFFD in place of every ill-formed part: always well-formed UTF-8.
std::string repair_utf8(std::string_view text, ReplaceEach each);

}  // namespace velmora
