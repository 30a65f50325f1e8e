#pragma once
// Password hashes of the seeded users: libsodium's crypto_pwhash_str (Argon2id).
#include <string>

#include "base/result.h"

namespace velmora::demo {

// Must succeed before any other call of this file.
Result<void> start_sodium();

Result<std::string> hash_password(const std::string& password);
bool password_matches(const std::string& hash, const std::string& password);

// A random bearer token: 32 bytes as lower-case hex.
std::string new_token();

}  // namespace velmora::demo
