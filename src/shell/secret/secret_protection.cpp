/*
 * Holds the process-wide protection behind a mutex. It is built from the platform on first use and
 * replaced by the setter; after setting nullptr, the next use builds the platform's again.
 */
#include "shell/secret/secret_protection.h"

#include <mutex>

namespace velmora {
namespace {

std::mutex g_lock;
std::unique_ptr<SecretProtection> g_protection;

}  // namespace

SecretProtection& process_secret_protection() {
  std::lock_guard guard(g_lock);
  if (!g_protection) g_protection = platform_secret_protection();
  return *g_protection;
}

void set_process_secret_protection(std::unique_ptr<SecretProtection> protection) {
  std::lock_guard guard(g_lock);
  g_protection = std::move(protection);
}

}  // namespace velmora
