#pragma once
// Where the per-user key lives: the Secret Service or a key file. A source is
// asked for the key it keeps (none when it keeps none yet), or for its key,
// made and kept on first use; either may fail with a text.
#include <optional>
#include <string_view>

#include "base/result.h"
#include "shell/secret/secret_key.h"

namespace velmora {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Written into every text sealed with this source's key: lower-case letters and '-'.
  virtual std::string_view name() const = 0;
  virtual Result<std::optional<SecretKey>> load() = 0;
  virtual Result<SecretKey> load_or_create() = 0;
};

}  // namespace velmora
