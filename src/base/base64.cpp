#include "base/base64.h"

#include <sodium.h>

#include <cstring>

namespace velmora {
namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

// As libsodium asks before any of its functions; the codec itself needs nothing it sets up.
void sodium_started() { [[maybe_unused]] static const int started = sodium_init(); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t padding_of(std::string_view text) {
  if (text.empty() || text.back() != '=') return 0;
  return text[text.size() - 2] == '=' ? 2 : 1;
}

// The number of bytes a text of base64's length and padding holds; its
// characters are looked at when it is decoded.
std::optional<std::size_t> decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  return text.size() / 4 * 3 - padding_of(text);
}

// libsodium 1.0.18 reads every byte above ASCII as '/'.
bool all_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return (seen & 0x80) == 0;
}

bool decode_whole_groups(std::string_view text, std::uint8_t* out) {
  if (text.empty()) return true;  // `out` may be null then, which libsodium does not take
  std::size_t written = 0;
  return sodium_base642bin(out, text.size() / 4 * 3, text.data(), text.size(), nullptr, &written, nullptr, kVariant) ==
             0 &&
         written == text.size() / 4 * 3;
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
  sodium_started();
  std::string text(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
  text.pop_back();  // the encoder's terminating NUL
  return text;
}

std::string base64_encode(std::string_view bytes) { return base64_encode(bytes_of(bytes)); }

std::optional<std::size_t> base64_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  sodium_started();
  const auto size = decoded_size(text);
  if (!size || *size > out.size() || !all_ascii(text)) return std::nullopt;
  const std::size_t padding = padding_of(text);
  const std::string_view whole = text.substr(0, padding == 0 ? text.size() : text.size() - 4);
  if (!decode_whole_groups(whole, out.data())) return std::nullopt;
  if (padding == 0) return size;
  // libsodium refuses a last character whose bits past the last byte are not
  // zero. Read the padded group whole with 'A' (zero bits) for each '=', and
  // keep only its own bytes.
  char group[4];
  std::memcpy(group, text.data() + whole.size(), 4 - padding);
  std::memset(group + 4 - padding, 'A', padding);
  std::uint8_t last[3];
  const bool read = decode_whole_groups({group, 4}, last);
  if (read) std::memcpy(out.data() + whole.size() / 4 * 3, last, 3 - padding);
  sodium_memzero(last, sizeof last);
  sodium_memzero(group, sizeof group);
  if (!read) return std::nullopt;
  return size;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  return decoded<std::vector<std::uint8_t>>(text);
}

std::optional<std::string> base64_decode_to_string(std::string_view text) { return decoded<std::string>(text); }

}  // namespace velmora
