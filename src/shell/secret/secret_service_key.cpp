/*
 * Loads the program's key from the desktop Secret Service through libsecret, and with
 * load_or_create stores a fresh random key when none exists. Both public calls go through find,
 * which checks for a session bus, opens the service, checks the collection, searches by the
 * purpose attribute and decodes the matching item's base64 text. One Deadline per find cancels
 * every blocking call made under it after five seconds. A new key reaches the keyring as KeyText,
 * whose buffer is wiped when it goes.
 */
#include "shell/secret/secret_service_key.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/base64.h"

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

// These deleters let the unique_ptr aliases below free a GError or a libsecret password on every
// return path.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

// Base64 text that is wiped when it goes, like the key it encodes. The text
// is longer than a string holds in place: the encoder's buffer is the one
// kept, moved and never copied.
class KeyText {
 public:
  // The base64 text is produced once from the key's SecretKey::size bytes and held only here.
  explicit KeyText(const SecretKey& key) : text_(base64_encode(std::span(key.data(), SecretKey::size))) {}
  // Wiped before the string releases its buffer, so the encoded key does not linger in freed
  // memory.
  ~KeyText() { sodium_memzero(text_.data(), text_.size()); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// Accepts a null error, because a libsecret call can report failure without setting one.
std::string text_of(const ErrorPtr& error) { return error && error->message ? error->message : "unknown failure"; }

}  // namespace

namespace {

// Only a bus the session already has: otherwise GDBus would autolaunch one
// (and a keyring daemon with it) from the X display.
bool session_bus_configured() {
  // A non-empty DBUS_SESSION_BUS_ADDRESS is enough; otherwise $XDG_RUNTIME_DIR/bus must exist. The
  // error_code overload turns a failed check into false instead of an exception.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// Cancels the calls made under it once the time is up, so a keyring that never
// answers holds the commands behind it no longer than that.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    // The watcher waits up to `limit` for finished_ and cancels only if the wait times out. The
    // predicate ignores spurious wakeups.
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, limit, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    });
  }
  // finished_ is set under the lock so the watcher cannot miss it. The join comes before the
  // unref, so the watcher never touches a released cancellable.
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

template <class T>
struct GObjectFree {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectFree<T>>;

// This is one budget for a whole find(), since every call in it shares the same Deadline.
constexpr std::chrono::seconds kLimit{5};

}  // namespace

// This never creates a key: it returns an empty optional when no item matches.
Result<std::optional<SecretKey>> SecretServiceKey::load() { return find(false); }

Result<SecretKey> SecretServiceKey::load_or_create() {
  auto found = find(true);
  if (!found) return fail(found.error());
  // Callers of load_or_create always get a key or an error, never an empty answer.
  if (!found.value()) return fail("the Secret Service did not keep the key");
  return std::move(*found.value());
}

// The key kept under our schema; with `create`, a fresh one is stored when there is none.
Result<std::optional<SecretKey>> SecretServiceKey::find(bool create) {
  // libsodium must be initialised before its random and wipe calls. A return of 1 (already
  // initialised) is accepted as well.
  if (sodium_init() < 0) return fail("the cipher library could not start");
  // With no session bus, fail at once rather than let a connection attempt start one.
  if (!session_bus_configured()) return fail("the Secret Service did not answer: no session bus");
  Deadline deadline(kLimit);
  GCancellable* cancellable = deadline.cancellable();

  GError* raw_error = nullptr;
  GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw_error));
  ErrorPtr error(raw_error);
  if (!service) return fail("the Secret Service did not answer: " + text_of(error));

  // Never prompt: a locked keyring counts as one that does not answer.
  const char* alias = collection_ == Collection::Session ? "session" : "default";
  // Each GError out-parameter must start null. error.reset then takes the new error and frees the
  // previous one.
  raw_error = nullptr;
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service.get(), alias, SECRET_COLLECTION_NONE, cancellable, &raw_error));
  error.reset(raw_error);
  if (error) return fail("the Secret Service did not answer: " + text_of(error));
  // A locked collection is refused rather than unlocked, so no unlock prompt is ever shown.
  if (collection && secret_collection_get_locked(collection.get())) return fail("the keyring is locked");
  // A missing session collection is tolerated, but a missing default keyring is an error.
  if (!collection && collection_ == Collection::Default) return fail("the Secret Service has no default keyring");

  // The attribute table is only needed for the search and is released right after it.
  GHashTable* attributes = secret_attributes_build(&kSchema, "purpose", kPurpose, nullptr);
  raw_error = nullptr;
  // SECRET_SEARCH_LOAD_SECRETS loads the secrets during the search, so secret_item_get_secret
  // below returns a value without another call.
  GList* items = secret_service_search_sync(service.get(), &kSchema, attributes, SECRET_SEARCH_LOAD_SECRETS,
                                            cancellable, &raw_error);
  g_hash_table_unref(attributes);
  error.reset(raw_error);
  if (error) return fail("the Secret Service did not answer: " + text_of(error));

  // Unset means nothing usable has been seen yet; otherwise it holds the key or a failure. The
  // loop stops at the first unlocked item that yields a value.
  std::optional<Result<std::optional<SecretKey>>> found;
  for (GList* node = items; node && !found; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) continue;
    SecretValue* value = secret_item_get_secret(item);
    if (!value) continue;
    const char* text = secret_value_get_text(value);
    SecretKey key;
    // The text must decode to exactly SecretKey::size bytes. A damaged entry becomes an error and
    // is never replaced by a fresh key.
    if (text && base64_decode_into(text, std::span(key.data(), SecretKey::size)) == SecretKey::size) {
      found.emplace(std::optional<SecretKey>(std::move(key)));
    } else {
      found.emplace(fail("the key kept in the Secret Service is not usable"));
    }
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  if (found) return std::move(*found);
  // When nothing is found and `create` is false, the empty optional means "no key".
  if (!create) return std::optional<SecretKey>();

  auto fresh = SecretKey::random();
  if (!fresh) return fail(fresh.error());
  const KeyText text(fresh.value());
  const char* target = collection_ == Collection::Session ? SECRET_COLLECTION_SESSION : SECRET_COLLECTION_DEFAULT;
  raw_error = nullptr;
  // The key is stored under the same purpose attribute, so the next find() returns it.
  const gboolean stored_ok = secret_password_store_sync(&kSchema, target, kLabel, text.c_str(), cancellable, &raw_error,
                                                        "purpose", kPurpose, nullptr);
  error.reset(raw_error);
  // Either signal counts as failure; text_of covers a false result that carries no error.
  if (!stored_ok || error) return fail("the Secret Service did not keep the key: " + text_of(error));
  return std::optional<SecretKey>(std::move(fresh.value()));
}

}  // namespace velmora
