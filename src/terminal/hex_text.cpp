/*
 * Provides the hexadecimal text handling for terminal_write_hex: clean_hex_text strips prefixes
 * and separators, the caller checks that an even number of characters is left, parse_hex_bytes
 * turns digit pairs into bytes, and hex_dump formats the bytes sent and received for the result.
 */
#include "terminal/hex_text.h"

#include "base/hex_digit.h"

namespace velmora {
namespace {

std::string remove_all(std::string_view text, std::string_view piece) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, from)) {
    out.append(text.substr(from, at - from));
    from = at + piece.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string clean_hex_text(std::string_view text) {
  // Prefixes go before separators, so "0 x12" becomes "0x12" and keeps its "0x"; parsing then
  // fails at position 0.
  std::string cleaned = remove_all(text, "0x");
  cleaned = remove_all(cleaned, "0X");
  for (std::string_view separator : {" ", "\n", "\r", "\t"}) cleaned = remove_all(cleaned, separator);
  return cleaned;
}

Result<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view cleaned) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(cleaned.size() / 2);
  for (std::size_t position = 0; position < cleaned.size(); position += 2) {
    const int high = hex_digit_value(cleaned[position]);
    // A lone last digit gets low -1 and fails at its own position, e.g. "ABC" fails at 2.
    const int low = position + 1 < cleaned.size() ? hex_digit_value(cleaned[position + 1]) : -1;
    if (high < 0 || low < 0) return fail("HEX غير صحيح عند الموضع " + std::to_string(position));
    // "7F" gives 7 * 16 + 15 = 127.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string hex_dump(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace velmora
