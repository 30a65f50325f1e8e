#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace velmora {

// Decodes UTF-8, putting one U+FFFD in place of each maximal ill-formed subpart (the Unicode Standard's
// recommended practice), so the answer is always well-formed UTF-8.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace velmora
