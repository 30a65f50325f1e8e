#pragma once
// Byte values cross the bridge as base64 text (RFC 4648, standard alphabet,
// with padding): a third larger than the bytes, where a JSON array of numbers
// is two to four times larger and costs one JSON value per byte to read.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// Nothing when `text` is not base64 of that form.
std::optional<std::vector<std::uint8_t>> base64_to_bytes(std::string_view text);

}  // namespace velmora
