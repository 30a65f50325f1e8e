/*
 * Keeps one cached key per source, filled on the first successful fetch, and serialises protect
 * and unprotect under one mutex, including the sources' own calls. Protecting walks the sources in
 * order and seals with the first key that loads or is created. Opening goes by the form the sealed
 * text declares.
 */
#include "shell/secret/key_sealed_protection.h"

#include "shell/secret/sealed_box.h"

namespace velmora {

KeySealedProtection::KeySealedProtection(std::vector<std::unique_ptr<KeySource>> sources)
    : sources_(std::move(sources)), keys_(sources_.size()) {}

// Only a found key is cached; a source that keeps none or fails is asked again on the next call.
Result<const SecretKey*> KeySealedProtection::kept_key(std::size_t index) {
  if (keys_[index]) return &*keys_[index];
  auto loaded = sources_[index]->load();
  if (!loaded) return fail(loaded.error());
  if (!loaded.value()) return static_cast<const SecretKey*>(nullptr);
  keys_[index].emplace(std::move(*loaded.value()));
  return &*keys_[index];
}

Result<const SecretKey*> KeySealedProtection::key_made_if_missing(std::size_t index) {
  if (keys_[index]) return &*keys_[index];
  auto loaded = sources_[index]->load_or_create();
  if (!loaded) return fail(loaded.error());
  keys_[index].emplace(std::move(loaded.value()));
  return &*keys_[index];
}

Result<std::string> KeySealedProtection::protect(std::string_view clear) {
  std::lock_guard guard(lock_);
  std::string failures;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    auto key = key_made_if_missing(i);
    if (key) return seal_text(*key.value(), sources_[i]->name(), clear);
    // Failures are joined with '; ', so a locked keyring followed by an unreadable key file gives
    // both texts in one message.
    failures += (failures.empty() ? "" : "; ") + key.error();
  }
  return fail("no per-user key is available: " + (failures.empty() ? std::string("no key source") : failures));
}

Result<std::string> KeySealedProtection::unprotect(std::string_view protected_text) {
  std::lock_guard guard(lock_);
  const auto form = sealed_form(protected_text);
  if (!form) return fail("the protected text has an unknown format");

  if (form->version >= 2) {
    // Only the first source with the named name is used; if it keeps no key, the text fails rather
    // than being tried with another key.
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      if (sources_[i]->name() != form->source) continue;
      auto key = kept_key(i);
      if (!key) return fail("the key that protected this text is not available now: " + key.error());
      if (!key.value()) return fail("the key that protected this text is no longer kept by " + form->source);
      return open_text(*key.value(), protected_text);
    }
    return fail("the protected text names a key source this program does not know: " + form->source);
  }

  // Named no source: the first start sealed it with whichever key answered then.
  std::string failures;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    auto key = kept_key(i);
    // Sources that keep no key are skipped; one that fails to load adds its failure, and the next
    // source is tried.
    if (key && !key.value()) continue;
    auto opened = key ? open_text(*key.value(), protected_text) : Result<std::string>(fail(key.error()));
    if (opened) return opened;
    failures += (failures.empty() ? "" : "; ") + opened.error();
  }
  return fail("the protected text does not open with this user's key" +
              (failures.empty() ? std::string() : ": " + failures));
}

}  // namespace velmora
