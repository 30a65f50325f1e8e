#include "shell/secret/key_sealed_protection.h"

#include "shell/secret/sealed_box.h"

namespace velmora {

KeySealedProtection::KeySealedProtection(std::vector<std::unique_ptr<KeySource>> sources)
    : m_sources(std::move(sources)), m_keys(m_sources.size()) {}

Result<const SecretKey*> KeySealedProtection::kept_key(std::size_t index) {
  if (m_keys[index]) return &*m_keys[index];
  auto loaded = m_sources[index]->load();
  if (!loaded) return fail(loaded.error());
  if (!loaded.value()) return static_cast<const SecretKey*>(nullptr);
  m_keys[index].emplace(std::move(*loaded.value()));
  return &*m_keys[index];
}

Result<const SecretKey*> KeySealedProtection::key_made_if_missing(std::size_t index) {
  if (m_keys[index]) return &*m_keys[index];
  auto loaded = m_sources[index]->load_or_create();
  if (!loaded) return fail(loaded.error());
  m_keys[index].emplace(std::move(loaded.value()));
  return &*m_keys[index];
}

Result<std::string> KeySealedProtection::protect(std::string_view clear) {
  std::lock_guard guard(m_lock);
  std::string failures;
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    auto key = key_made_if_missing(i);
    if (key) return seal_text(*key.value(), m_sources[i]->name(), clear);
    failures += (failures.empty() ? "" : "; ") + key.error();
  }
  return fail("no per-user key is available: " + (failures.empty() ? std::string("no key source") : failures));
}

Result<std::string> KeySealedProtection::unprotect(std::string_view protected_text) {
  std::lock_guard guard(m_lock);
  const auto form = sealed_form(protected_text);
  if (!form) return fail("the protected text has an unknown format");

  if (form->version >= 2) {
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
      if (m_sources[i]->name() != form->source) continue;
      auto key = kept_key(i);
      if (!key) return fail("the key that protected this text is not available now: " + key.error());
      if (!key.value()) return fail("the key that protected this text is no longer kept by " + form->source);
      return open_text(*key.value(), protected_text);
    }
    return fail("the protected text names a key source this program does not know: " + form->source);
  }

  // Named no source: the first start sealed it with whichever key answered then.
  std::string failures;
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    auto key = kept_key(i);
    if (key && !key.value()) continue;
    auto opened = key ? open_text(*key.value(), protected_text) : Result<std::string>(fail(key.error()));
    if (opened) return opened;
    failures += (failures.empty() ? "" : "; ") + opened.error();
  }
  return fail("the protected text does not open with this user's key" +
              (failures.empty() ? std::string() : ": " + failures));
}

}  // namespace velmora
