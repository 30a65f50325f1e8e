#pragma once
// Protection by sealing with a per-user key taken from the first source that
// answers (in the program: the Secret Service, then the key file). The key is
// fetched once and kept for the life of the process.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/secret/key_source.h"
#include "shell/secret/secret_protection.h"

namespace velmora {

class KeySealedProtection final : public SecretProtection {
 public:
  explicit KeySealedProtection(std::vector<std::unique_ptr<KeySource>> sources) : m_sources(std::move(sources)) {}

  Result<std::string> protect(std::string_view clear) override;
  Result<std::string> unprotect(std::string_view protected_text) override;

 private:
  // The key, fetched on first use; a failure is not kept, so the next call asks again.
  Result<const SecretKey*> key();

  std::mutex m_lock;
  std::vector<std::unique_ptr<KeySource>> m_sources;
  std::optional<SecretKey> m_key;
};

}  // namespace velmora
