#pragma once
// UTF-8 as the native side reads text it did not make itself (a printer's name, a terminal's reply, a
// stored TEXT value, a value quoted in a refusal): the well-formed sequences of the Unicode Standard's
// Table 3-7, and U+FFFD in place of what is not one.
#include <cstddef>
#include <cstdint>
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

namespace utf8_detail {
struct LeadRule {
  std::size_t length;                    // 0: never starts a sequence
  std::uint8_t second_low, second_high;  // the allowed range of the first continuation byte
};

// Table 3-7 of the Unicode Standard (well-formed UTF-8 byte sequences).
inline LeadRule rule_for(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}
}  // namespace utf8_detail

// Inline: the JSON writer reads every character of large answers with it.
inline Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  const utf8_detail::LeadRule rule = utf8_detail::rule_for(lead);
  char32_t point = lead & (0x7F >> rule.length);
  std::size_t taken = 1;  // bytes of the sequence that fit so far
  while (rule.length > 0 && taken < rule.length && at + taken < text.size()) {
    const auto next = static_cast<std::uint8_t>(text[at + taken]);
    const bool fits =
        taken == 1 ? (next >= rule.second_low && next <= rule.second_high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) break;
    point = (point << 6) | (next & 0x3F);
    ++taken;
  }
  if (rule.length > 0 && taken == rule.length) return {point, taken, true};
  return {U'\uFFFD', taken, false};
}

bool is_well_formed_utf8(std::string_view text);

// What one U+FFFD stands for when ill-formed text is repaired.
enum class ReplaceEach {
  Subpart,  // each maximal ill-formed subpart (the Unicode Standard's recommended practice)
  Byte,     // each byte that is not part of a well-formed sequence
};

// `text` with U+FFFD in place of every ill-formed part: always well-formed UTF-8.
std::string repair_utf8(std::string_view text, ReplaceEach each);

}  // namespace velmora
