#pragma once
// Base64 of RFC 4648, standard alphabet, with padding: the form bytes take in a
// call's bytes lines, in HTTP bodies and in protected texts. One codec for all
// of them, OpenSSL's block codec: a print's tens of megabytes of raster decode
// at several hundred MB/s, where libsodium's constant-time codec manages
// about 65.
//
// A text decodes when its length is a multiple of four, it holds only the
// alphabet's characters (no whitespace, not the URL-safe '-' and '_'), and '='
// comes only at its end, as many as make the last group whole. The bits of the
// last character past the last byte are not looked at (RFC 4648 lets a decoder
// take them, and the bridge always has).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Nothing when `text` is not base64 of that form.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same bytes held in a string (an HTTP body).
std::optional<std::string> base64_decode_to_string(std::string_view text);

// Into `out`, for bytes that must not be left in memory of their own (a key):
// the number written, or nothing when `text` is not base64 or they do not fit.
std::optional<std::size_t> base64_decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace velmora
