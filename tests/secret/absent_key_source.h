#pragma once
// A Secret Service that does not answer, as on a machine without a session bus.
#include "shell/secret/key_source.h"

namespace velmora::testing {

class NoSecretService final : public KeySource {
 public:
  std::string_view name() const override { return "secret-service"; }
  Result<std::optional<SecretKey>> load() override { return fail("the Secret Service did not answer: no session bus"); }
  Result<SecretKey> load_or_create() override { return fail("the Secret Service did not answer: no session bus"); }
};

}  // namespace velmora::testing
