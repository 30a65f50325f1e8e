#pragma once
// The key in a file only its owner can read: mode 0600 in a 0700 folder,
// created exclusively and never through a symbolic link. Used where no Secret
// Service answers.
#include <filesystem>

#include "shell/secret/key_source.h"

namespace velmora {

class KeyFile final : public KeySource {
 public:
  explicit KeyFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::string_view name() const override { return "key-file"; }
  Result<std::optional<SecretKey>> load() override;
  Result<SecretKey> load_or_create() override;

 private:
  std::filesystem::path path_;
};

}  // namespace velmora
