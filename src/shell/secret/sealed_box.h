#pragma once
// Text sealed with a per-user key (XSalsa20-Poly1305, libsodium secretbox),
// written as "v1:" + base64(nonce || ciphertext). Opening checks the MAC, so
// tampered text or another key gives a failure, never wrong text.
#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/secret/secret_key.h"

namespace velmora {

Result<std::string> seal_text(const SecretKey& key, std::string_view clear);
Result<std::string> open_text(const SecretKey& key, std::string_view sealed);

}  // namespace velmora
