#pragma once
// The key kept in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret, as base64 text under this program's own schema.
#include "shell/secret/key_source.h"

namespace velmora {

class SecretServiceKey final : public KeySource {
 public:
  // The user's default collection in the program; the in-memory session collection in tests.
  enum class Collection { Default, Session };

  explicit SecretServiceKey(Collection collection = Collection::Default) : collection_(collection) {}
  std::string_view name() const override { return "secret-service"; }
  Result<std::optional<SecretKey>> load() override;
  Result<SecretKey> load_or_create() override;

 private:
  Result<std::optional<SecretKey>> find(bool create);

  Collection collection_;
};

}  // namespace velmora
