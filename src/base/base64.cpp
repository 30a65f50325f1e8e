#include "base/base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace velmora {
namespace {

// OpenSSL's block codec takes an int length: large texts go through in pieces
// of whole groups (a multiple of 3 bytes, of 4 characters).
constexpr std::size_t kPieceBytes = std::size_t{3} << 24;
constexpr std::size_t kPieceText = kPieceBytes / 3 * 4;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t padding_of(std::string_view text) {
  if (text.empty() || text.back() != '=') return 0;
  return text[text.size() - 2] == '=' ? 2 : 1;
}

// The number of bytes a text of base64's length and padding holds, when '='
// stands only where padding goes; its other characters are looked at when it
// is decoded.
std::optional<std::size_t> decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t padding = padding_of(text);
  if (std::memchr(text.data(), '=', text.size() - padding) != nullptr) return std::nullopt;
  return text.size() / 4 * 3 - padding;
}

// Whole groups into `out`. The codec reads '=' as zero bits, skips blanks at
// either end of its input and refuses every other character outside the
// alphabet (bytes above ASCII too): a piece decodes only when every one of its
// characters was read as a digit of the alphabet.
bool decode_pieces(std::string_view text, std::uint8_t* out) {
  for (std::size_t at = 0; at < text.size(); at += kPieceText) {
    const std::size_t size = std::min(kPieceText, text.size() - at);
    const int written = EVP_DecodeBlock(out + at / 4 * 3, reinterpret_cast<const unsigned char*>(text.data() + at),
                                        static_cast<int>(size));
    if (written < 0 || static_cast<std::size_t>(written) != size / 4 * 3) return false;
  }
  return true;
}

// From this size on (a print's raster) the second half of the text is read on
// a thread of its own, beside the first: the bytes are then ready in about
// half the time.
constexpr std::size_t kSplitText = std::size_t{16} << 20;

bool decode_groups(std::string_view text, std::uint8_t* out) {
  if (text.size() < kSplitText) return decode_pieces(text, out);
  const std::size_t half = text.size() / 8 * 4;
  bool second = false;
  std::thread reader;
  try {
    reader = std::thread([&] { second = decode_pieces(text.substr(half), out + half / 4 * 3); });
  } catch (...) {
    // No thread to be had: the text is read in one go.
    return decode_pieces(text, out);
  }
  const bool first = decode_pieces(text.substr(0, half), out);
  reader.join();
  return first && second;
}

template <class Bytes>
std::optional<Bytes> decoded(std::string_view text) {
  const auto size = decoded_size(text);
  if (!size) return std::nullopt;
  Bytes bytes(*size, 0);
  if (!base64_decode_into(text, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()})) return std::nullopt;
  return bytes;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');  // the encoder ends with a NUL
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
    const std::size_t size = std::min(kPieceBytes, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                                                        bytes.data() + at, static_cast<int>(size)));
  }
  text.resize(written);
  return text;
}

std::string base64_encode(std::string_view bytes) { return base64_encode(bytes_of(bytes)); }

std::optional<std::size_t> base64_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  const auto size = decoded_size(text);
  if (!size || *size > out.size()) return std::nullopt;
  const std::size_t padding = padding_of(text);
  const std::string_view whole = text.substr(0, padding == 0 ? text.size() : text.size() - 4);
  if (!decode_groups(whole, out.data())) return std::nullopt;
  if (padding == 0) return size;
  // The padded group is read into a buffer of its own, of which only its
  // bytes are kept; the spare bits of its last character are not looked at.
  std::uint8_t last[3];
  const bool read = decode_groups(text.substr(whole.size()), last);
  if (read) std::memcpy(out.data() + whole.size() / 4 * 3, last, 3 - padding);
  OPENSSL_cleanse(last, sizeof last);
  if (!read) return std::nullopt;
  return size;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  return decoded<std::vector<std::uint8_t>>(text);
}

std::optional<std::string> base64_decode_to_string(std::string_view text) { return decoded<std::string>(text); }

}  // namespace velmora
