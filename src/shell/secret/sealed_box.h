#pragma once
// Text sealed with a per-user key (XSalsa20-Poly1305, libsodium secretbox),
// written as "v2:<source>:" + base64(nonce || ciphertext), where <source> names
// the key's source, so that a later start opens it with that same key. Texts
// of the first form, "v1:" + base64(...), name no source and are still read.
// Opening checks the MAC, so tampered text or another key gives a failure,
// never wrong text.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/secret/secret_key.h"

namespace velmora {

// `source`: lower-case letters and '-', at least one.
Result<std::string> seal_text(const SecretKey& key, std::string_view source, std::string_view clear);
Result<std::string> open_text(const SecretKey& key, std::string_view sealed);

struct SealedForm {
  int version = 0;     // 1 or 2
  std::string source;  // empty for version 1
};

// The form a sealed text declares; none when it is no sealed text at all.
std::optional<SealedForm> sealed_form(std::string_view sealed);

}  // namespace velmora
