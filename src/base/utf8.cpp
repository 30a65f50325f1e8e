#include "base/utf8.h"

#include <cstdint>

namespace velmora {
namespace {

struct LeadRule {
  std::size_t length;                    // 0: never starts a sequence
  std::uint8_t second_low, second_high;  // the allowed range of the first continuation byte
};

// Table 3-7 of the Unicode Standard (well-formed UTF-8 byte sequences).
LeadRule rule_for(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadRule rule = rule_for(lead);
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

bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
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
      at += each == ReplaceEach::Subpart ? sequence.length : 1;
    }
  }
  return out;
}

}  // namespace velmora
