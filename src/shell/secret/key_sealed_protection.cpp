#include "shell/secret/key_sealed_protection.h"

#include "shell/secret/sealed_box.h"

namespace velmora {

Result<const SecretKey*> KeySealedProtection::key() {
  if (m_key) return &*m_key;
  std::string failures;
  for (auto& source : m_sources) {
    auto loaded = source->load_or_create();
    if (loaded) {
      m_key.emplace(std::move(loaded.value()));
      return &*m_key;
    }
    failures += (failures.empty() ? "" : "; ") + loaded.error();
  }
  return fail("no per-user key is available: " + (failures.empty() ? std::string("no key source") : failures));
}

Result<std::string> KeySealedProtection::protect(std::string_view clear) {
  std::lock_guard guard(m_lock);
  auto k = key();
  if (!k) return fail(k.error());
  return seal_text(*k.value(), clear);
}

Result<std::string> KeySealedProtection::unprotect(std::string_view protected_text) {
  std::lock_guard guard(m_lock);
  auto k = key();
  if (!k) return fail(k.error());
  return open_text(*k.value(), protected_text);
}

}  // namespace velmora
