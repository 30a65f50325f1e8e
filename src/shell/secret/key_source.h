#pragma once
// Where the per-user key lives: the Secret Service or a key file. A source
// answers its key, making one on first use, or a failure text.
#include <string>

#include "shell/result.h"
#include "shell/secret/secret_key.h"

namespace velmora {

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual Result<SecretKey> load_or_create() = 0;
};

}  // namespace velmora
