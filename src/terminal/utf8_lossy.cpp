#include "terminal/utf8_lossy.h"

namespace velmora {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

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

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const LeadRule rule = rule_for(lead);
    std::size_t taken = 1;  // bytes of the sequence that fit so far
    while (rule.length > 0 && taken < rule.length && i + taken < bytes.size()) {
      const std::uint8_t next = bytes[i + taken];
      const bool fits =
          taken == 1 ? (next >= rule.second_low && next <= rule.second_high) : (next >= 0x80 && next <= 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (rule.length > 0 && taken == rule.length) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), taken);
    } else {
      out.append(kReplacement);  // one replacement for the whole ill-formed subpart
    }
    i += taken;
  }
  return out;
}

}  // namespace velmora
