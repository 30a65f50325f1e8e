/*
 * Wraps libsodium. start_sodium initialises it, hash_password makes a crypto_pwhash_str string at
 * fixed costs, password_matches checks a password against such a string, and new_token draws 32
 * random bytes as hex.
 */
#include "password_hash.h"

#include <sodium.h>

namespace velmora::demo {

namespace {
// Moderate cost: the demo signs in often, in tests under sanitizers too.
constexpr unsigned long long kOpsLimit = 2;
// The costs are written into the hash string, so verification runs at the cost stored in each
// hash, not at these constants.
constexpr std::size_t kMemLimit = 16u * 1024u * 1024u;
}  // namespace

Result<void> start_sodium() {
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  return {};
}

Result<std::string> hash_password(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0) {
    return fail("password hashing ran out of memory");
  }
  return std::string(out);
}

bool password_matches(const std::string& hash, const std::string& password) {
  // The hash needs room for its terminating zero in the fixed buffer; empty or over-long hashes
  // fail without calling libsodium.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // copy writes no terminator, so the buffer is zero-filled first.
  char stored[crypto_pwhash_STRBYTES] = {};
  hash.copy(stored, hash.size());
  return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  // hex holds 65 chars: 64 digits plus the zero that sodium_bin2hex writes at the end.
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string(hex);
}

}  // namespace velmora::demo
