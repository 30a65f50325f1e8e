// The codec both ways. The input, as bytes, encodes to text that decodes back
// to it; as text, it decodes exactly when it has base64's form (alphabet,
// length, padding), and then to the bytes that encode back to it but for the
// spare bits of its last character.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"

namespace {

using namespace velmora;

void check(bool holds) {
  if (!holds) std::abort();
}

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::size_t padding_of(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return padding;
}

bool has_base64_form(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  const std::size_t padding = padding_of(text);
  const std::string_view data = text.substr(0, text.size() - padding);
  if (padding > 0 && data.size() % 4 != 4 - padding) return false;
  for (char c : data)
    if (!in_alphabet(c)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string encoded = base64_encode(bytes);
  check(encoded.size() == (size + 2) / 3 * 4);
  const auto back = base64_decode(encoded);
  check(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = base64_decode(text);
  check(decoded.has_value() == has_base64_form(text));
  if (!decoded) return 0;
  const std::size_t padding = padding_of(text);
  check(decoded->size() == size / 4 * 3 - padding);
  const std::string again = base64_encode(*decoded);
  const std::size_t kept = size - padding - (padding > 0 ? 1 : 0);
  check(again.size() == size && again.compare(0, kept, text, 0, kept) == 0 &&
        again.compare(size - padding, padding, text, size - padding, padding) == 0);
  // Into a buffer: the same bytes when they fit, nothing when one byte short.
  std::vector<std::uint8_t> room(decoded->size() + 1);
  check(base64_decode_into(text, room) == decoded->size());
  check(std::equal(decoded->begin(), decoded->end(), room.begin()));
  if (!decoded->empty()) check(!base64_decode_into(text, std::span(room.data(), decoded->size() - 1)));
  return 0;
}
