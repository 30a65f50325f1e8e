#pragma once
// Protects a secret (the bearer token) for this user on this machine, as text
// that can be stored anywhere. Linux: sealed with a per-user key from the
// Secret Service, else from a key file. Windows: the per-user data protection.
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora {

class SecretProtection {
 public:
  virtual ~SecretProtection() = default;
  virtual Result<std::string> protect(std::string_view clear) = 0;
  // Fails for text that was tampered with or protected for another user or key.
  virtual Result<std::string> unprotect(std::string_view protected_text) = 0;
};

// The platform's protection for the current user, as the program uses it.
std::unique_ptr<SecretProtection> platform_secret_protection();

// The one protection of the process, built on first use. Tests put their own
// in place; nullptr goes back to the platform's.
SecretProtection& process_secret_protection();
void set_process_secret_protection(std::unique_ptr<SecretProtection> protection);

}  // namespace velmora
