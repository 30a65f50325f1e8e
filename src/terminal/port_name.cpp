#include "terminal/port_name.h"

#include <cstdint>

namespace velmora {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::uint8_t at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

// The length of the well-formed white-space sequence at `i`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  const std::uint8_t lead = at(text, i);
  if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
  std::size_t length = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;  // every white space fits in 2 or 3 bytes
  if (length == 0 || lead >= 0xF0 || i + length > text.size()) return 0;
  char32_t c = lead & (length == 2 ? 0x1F : 0x0F);
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t next = at(text, i + k);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  return is_white_space(c) ? length : 0;
}

}  // namespace

std::string trim_port_name(std::string_view name) {
  std::size_t begin = 0;
  while (begin < name.size()) {
    const std::size_t step = white_space_at(name, begin);
    if (step == 0) break;
    begin += step;
  }
  std::size_t end = name.size();
  while (end > begin) {
    // A sequence ends at `end`: its lead byte is the last non-continuation byte before it.
    std::size_t start = end - 1;
    while (start > begin && (at(name, start) & 0xC0) == 0x80 && end - start < 3) --start;
    const std::size_t step = white_space_at(name, start);
    if (step == 0 || start + step != end) break;
    end = start;
  }
  return std::string(name.substr(begin, end - begin));
}

}  // namespace velmora
