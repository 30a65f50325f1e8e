/*
 * Seals and opens texts with libsodium's secretbox and parses their prefix. Both forms share one
 * base64 body. The version-2 prefix adds a source name limited to lower-case letters and '-', so a
 * name with a colon or a capital never reaches the output, and a text carrying one is not
 * recognised. libsodium is initialised once per process before any key is made or any text is
 * sealed or opened.
 */
#include "shell/secret/sealed_box.h"

#include <sodium.h>

#include <vector>

#include "base/base64.h"

namespace velmora {
namespace {

constexpr std::string_view kFirstVersion = "v1:";
constexpr std::string_view kVersion = "v2:";

bool is_source_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// The base64 body of a text of either form; none for anything else.
std::optional<std::string_view> body_of(std::string_view sealed) {
  if (sealed.starts_with(kFirstVersion)) return sealed.substr(kFirstVersion.size());
  if (!sealed.starts_with(kVersion)) return std::nullopt;
  const std::string_view rest = sealed.substr(kVersion.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || !is_source_name(rest.substr(0, colon))) return std::nullopt;
  return rest.substr(colon + 1);
}

bool sodium_ready() {
  // A function-local static runs sodium_init once, thread-safely; a failed start stays failed for
  // the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<SecretKey> SecretKey::random() {
  if (!sodium_ready()) return fail("the cipher library could not start");
  SecretKey key;
  randombytes_buf(key.data(), size);
  return key;
}

// sodium_memzero is used because a plain memset before destruction may be optimised away.
void SecretKey::wipe() { sodium_memzero(bytes_.data(), bytes_.size()); }

Result<std::string> seal_text(const SecretKey& key, std::string_view source, std::string_view clear) {
  if (!sodium_ready()) return fail("the cipher library could not start");
  if (!is_source_name(source)) return fail("invalid key source name");
  // The layout is the nonce, then the MAC and ciphertext that secretbox_easy writes. For example,
  // 10 bytes of clear text give 24 + 16 + 10 = 50 bytes, which is 68 base64 characters.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(clear.data()),
                        clear.size(), nonce, key.data());
  return std::string(kVersion) + std::string(source) + ":" + base64_encode(box);
}

Result<std::string> open_text(const SecretKey& key, std::string_view sealed) {
  if (!sodium_ready()) return fail("the cipher library could not start");
  const auto found = body_of(sealed);
  if (!found) return fail("the protected text has an unknown format");
  const auto box = base64_decode(*found);
  if (!box) return fail("the protected text is not valid base64");
  // The box must hold at least a nonce and a MAC; below that, the clear size computed next would
  // underflow.
  if (box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return fail("the protected text is too short");
  const unsigned char* nonce = box->data();
  const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t cipher_size = box->size() - crypto_secretbox_NONCEBYTES;
  std::string clear(cipher_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), cipher, cipher_size, nonce,
                                 key.data()) != 0) {
    sodium_memzero(clear.data(), clear.size());
    return fail("the protected text does not open with this user's key");
  }
  return clear;
}

std::optional<SealedForm> sealed_form(std::string_view sealed) {
  if (!body_of(sealed)) return std::nullopt;
  if (sealed.starts_with(kFirstVersion)) return SealedForm{1, ""};
  const std::string_view rest = sealed.substr(kVersion.size());
  // body_of has already checked the prefix, colon and name, so the source is the text between
  // 'v2:' and the first colon; for example, 'v2:key-file:...' gives key-file.
  return SealedForm{2, std::string(rest.substr(0, rest.find(':')))};
}

}  // namespace velmora
