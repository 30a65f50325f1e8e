// Linux: the key from the Secret Service when one answers, else from a key file
// in the per-user configuration folder (which follows $XDG_CONFIG_HOME).
#include <glib.h>

#include <filesystem>

#include "shell/secret/key_file.h"
#include "shell/secret/key_sealed_protection.h"
#include "shell/secret/secret_service_key.h"

namespace velmora {

std::unique_ptr<SecretProtection> platform_secret_protection() {
  const std::filesystem::path folder = std::filesystem::path(g_get_user_config_dir()) / "com.velmora.pos";
  std::vector<std::unique_ptr<KeySource>> sources;
  sources.push_back(std::make_unique<SecretServiceKey>());
  sources.push_back(std::make_unique<KeyFile>(folder / "token.key"));
  return std::make_unique<KeySealedProtection>(std::move(sources));
}

}  // namespace velmora
