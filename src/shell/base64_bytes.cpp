/*
 * Decodes padded base64 into bytes. It uses a 256-entry table, built at compile time, that maps
 * each alphabet character to its 6-bit value and every other byte to kInvalid. Full quartets are
 * decoded in the loop. A padded final quartet is decoded on its own, giving one or two bytes.
 */
#include "shell/base64_bytes.h"

#include <array>

namespace velmora {
namespace {

// 0xFF has the top two bits set, and no sextet 0–63 does. OR-ing the four table values and masking
// 0xC0 therefore catches any bad character in one test.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> decode_table() {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<std::uint8_t, 256> table{};
  for (auto& value : table) value = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}

constexpr auto kTable = decode_table();

std::uint8_t sextet(char c) { return kTable[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_to_bytes(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Padding is read only from the last two characters. An '=' anywhere else maps to kInvalid and
  // fails. Empty text gives an empty vector.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // For example, "TWE=" has padding 1 and gives 4 / 4 * 3 - 1 = 2 bytes.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
  const std::size_t whole = padding == 0 ? text.size() : text.size() - 4;
  std::size_t out = 0;
  for (std::size_t at = 0; at < whole; at += 4) {
    const std::uint8_t a = sextet(text[at]), b = sextet(text[at + 1]), c = sextet(text[at + 2]),
                       d = sextet(text[at + 3]);
    if (((a | b | c | d) & 0xC0) != 0) return std::nullopt;  // a character outside the alphabet
    bytes[out++] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    bytes[out++] = static_cast<std::uint8_t>(b << 4 | c >> 2);
    bytes[out++] = static_cast<std::uint8_t>(c << 6 | d);
  }
  if (padding > 0) {
    const std::size_t at = whole;
    const std::uint8_t a = sextet(text[at]), b = sextet(text[at + 1]);
    // With two '=' only a and b carry data, so c is 0 and a single byte is written.
    const std::uint8_t c = padding == 1 ? sextet(text[at + 2]) : 0;
    if (((a | b | c) & 0xC0) != 0) return std::nullopt;
    // For "TWE=", a=19, b=22 and c=4 give 19<<2 | 22>>4 = 0x4D and (22<<4 | 4>>2) & 0xFF = 0x61,
    // which is "Ma".
    bytes[out++] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    if (padding == 1) bytes[out++] = static_cast<std::uint8_t>(b << 4 | c >> 2);
  }
  return bytes;
}

}  // namespace velmora
