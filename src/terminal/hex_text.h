#pragma once
// The terminal's hexadecimal formats: the input that terminal_write_hex reads and the dump it answers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora {

// Removes every "0x", then every "0X", then every space, LF, CR and tab, each in one left-to-right pass.
std::string clean_hex_text(std::string_view text);

// Reads a cleaned text of digit pairs (counted in bytes). Fails with "HEX غير صحيح عند الموضع {p}" at the
// first pair that is not two ASCII hexadecimal digits.
Result<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view cleaned);

// "0A FF 00": two upper-case digits per byte, one space between bytes.
std::string hex_dump(std::span<const std::uint8_t> bytes);

}  // namespace velmora
