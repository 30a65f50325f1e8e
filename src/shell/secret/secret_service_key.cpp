#include "shell/secret/secret_service_key.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <memory>
#include <string>

namespace velmora {
namespace {

const SecretSchema kSchema = {
    "com.velmora.pos.TokenKey",
    SECRET_SCHEMA_NONE,
    {
        {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};
constexpr const char* kPurpose = "token-key";
constexpr const char* kLabel = "VELMORA POS token key";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

// Base64 text that is wiped when it goes, like the key it encodes.
class KeyText {
 public:
  explicit KeyText(const SecretKey& key) : m_text(sodium_base64_ENCODED_LEN(SecretKey::size, kVariant), '\0') {
    sodium_bin2base64(m_text.data(), m_text.size(), key.data(), SecretKey::size, kVariant);
  }
  ~KeyText() { sodium_memzero(m_text.data(), m_text.size()); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  const char* c_str() const { return m_text.c_str(); }

  static constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

 private:
  std::string m_text;
};

std::string text_of(const ErrorPtr& error) { return error && error->message ? error->message : "unknown failure"; }

}  // namespace

Result<SecretKey> SecretServiceKey::load_or_create() {
  if (sodium_init() < 0) return fail("the cipher library could not start");
  GError* raw_error = nullptr;
  PasswordPtr stored(secret_password_lookup_sync(&kSchema, nullptr, &raw_error, "purpose", kPurpose, nullptr));
  ErrorPtr error(raw_error);
  if (error) return fail("the Secret Service did not answer: " + text_of(error));

  if (stored) {
    SecretKey key;
    std::size_t size = 0;
    const char* text = stored.get();
    if (sodium_base642bin(key.data(), SecretKey::size, text, std::char_traits<char>::length(text), nullptr, &size,
                          nullptr, KeyText::kVariant) != 0 ||
        size != SecretKey::size) {
      return fail("the key kept in the Secret Service is not usable");
    }
    return key;
  }

  auto fresh = SecretKey::random();
  if (!fresh) return fail(fresh.error());
  const KeyText text(fresh.value());
  const char* collection = m_collection == Collection::Session ? SECRET_COLLECTION_SESSION : SECRET_COLLECTION_DEFAULT;
  raw_error = nullptr;
  const gboolean stored_ok = secret_password_store_sync(&kSchema, collection, kLabel, text.c_str(), nullptr, &raw_error,
                                                        "purpose", kPurpose, nullptr);
  error.reset(raw_error);
  if (!stored_ok || error) return fail("the Secret Service did not keep the key: " + text_of(error));
  return std::move(fresh.value());
}

}  // namespace velmora
