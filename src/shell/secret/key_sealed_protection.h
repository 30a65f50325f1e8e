#pragma once
// Protection by sealing with a per-user key. A new text is sealed with the key
// of the first source that answers (in the program: the Secret Service, then
// the key file) and names that source; a text is opened only with the key of
// the source it names, so a start where the keyring is locked, slow or absent
// never takes the other key for it. Older texts that name no source are tried
// with every key a source already keeps. Keys are kept for the life of the
// process once fetched; a failure is not kept, so the next call asks again.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/secret/key_source.h"
#include "shell/secret/secret_protection.h"

namespace velmora {

class KeySealedProtection final : public SecretProtection {
 public:
  explicit KeySealedProtection(std::vector<std::unique_ptr<KeySource>> sources);

  Result<std::string> protect(std::string_view clear) override;
  Result<std::string> unprotect(std::string_view protected_text) override;

 private:
  // The key source `index` keeps, nullptr when it keeps none.
  Result<const SecretKey*> kept_key(std::size_t index);
  Result<const SecretKey*> key_made_if_missing(std::size_t index);

  std::mutex lock_;
  std::vector<std::unique_ptr<KeySource>> sources_;
  std::vector<std::optional<SecretKey>> keys_;  // one slot per source
};

}  // namespace velmora
