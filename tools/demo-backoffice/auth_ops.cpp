/*
 * Resolves a store from its domain, signs users in and checks the bearer token of later calls, all
 * against the stores and session map of BackofficeState under its one mutex. login records the
 * token from new_token with the store's index and the user's id. authorise turns a "Bearer " value
 * back into that Caller, and refuses with 403 when the request names another store's domain. The
 * password check in login runs between two separate lock scopes.
 */
#include "backoffice_state.h"
#include "numbers.h"
#include "password_hash.h"

namespace velmora::demo {

BackofficeState::BackofficeState(Seed seed) : stores_(std::move(seed.stores)), images_(std::move(seed.images)) {}

// Domains are matched without surrounding blanks and letter case.
const Store* BackofficeState::store_by_domain(const std::string& domain) const {
  // Only the asked domain is trimmed, and both sides are lower-cased, so " Shop.Example " finds a
  // store whose domain is "shop.example".
  const std::string wanted = lower_ascii(trimmed(domain));
  for (const Store& store : stores_) {
    if (lower_ascii(store.domain) == wanted) return &store;
  }
  return nullptr;
}

Answer BackofficeState::resolve_tenant(const Json& body) const {
  const std::string domain = trimmed(text_of(body, "domain"));
  if (domain.empty()) {
    return refusal(422, "يرجى إدخال دومين المتجر", Json{{"domain", Json::array({"حقل الدومين مطلوب"})}});
  }
  std::lock_guard lock(mutex_);
  const Store* store = store_by_domain(domain);
  if (!store) return refusal(404, "لم يتم العثور على متجر بهذا الدومين");
  return success(Json{{"tenant_id", store->tenant_id}, {"domain", store->domain}});
}

Answer BackofficeState::login(const Json& body) {
  const std::string domain = trimmed(text_of(body, "domain"));
  const std::string username = lower_ascii(trimmed(text_of(body, "username")));
  const std::string password = text_of(body, "password");
  if (domain.empty() || username.empty() || password.empty()) {
    return refusal(422, "يرجى إدخال اسم المستخدم وكلمة المرور");
  }
  const Answer wrong = refusal(401, "اسم المستخدم أو كلمة المرور غير صحيحة");

  std::optional<User> user;
  std::size_t store_index = 0;
  {
    std::lock_guard lock(mutex_);
    const Store* store = store_by_domain(domain);
    if (!store) return refusal(404, "لم يتم العثور على متجر بهذا الدومين");
    // The store is remembered by its index in stores_, the form a session keeps.
    store_index = static_cast<std::size_t>(store - stores_.data());
    // The given name may match a username or an email, ignoring ASCII case; when several users
    // match, the last one in the list is kept.
    for (const User& candidate : store->users) {
      const bool by_email = candidate.email && lower_ascii(*candidate.email) == username;
      if (lower_ascii(candidate.username) == username || by_email) user = candidate;
    }
  }
  // Runs with the lock released, and an unknown user gets the same 401 as a wrong password.
  if (!user || !password_matches(user->password_hash, password)) return wrong;

  const std::string token = new_token();
  std::lock_guard lock(mutex_);
  sessions_[token] = Caller{store_index, user->id};
  const Store& store = stores_[store_index];
  Json user_record = {{"id", user->id}, {"name", user->name}};
  if (user->email) user_record["email"] = *user->email;
  return success(Json{{"token", token},
                      {"user", std::move(user_record)},
                      {"tenant", Json{{"id", store.tenant_id}, {"domain", store.domain}}}},
                 "تم تسجيل الدخول بنجاح");
}

std::variant<Caller, Answer> BackofficeState::authorise(const std::string& authorization,
                                                        const std::string& tenant_domain) const {
  static const std::string kBearer = "Bearer ";
  // The prefix is case-sensitive and must include the space.
  if (authorization.compare(0, kBearer.size(), kBearer) != 0) return refusal(401, "Unauthenticated.");
  const std::string token = trimmed(authorization.substr(kBearer.size()));
  std::lock_guard lock(mutex_);
  const auto session = sessions_.find(token);
  if (token.empty() || session == sessions_.end()) return refusal(401, "Unauthenticated.");
  const Store& store = stores_[session->second.store];
  if (lower_ascii(trimmed(tenant_domain)) != lower_ascii(store.domain)) {
    return refusal(403, "لا يمكن الوصول إلى هذا المتجر بهذه الجلسة");
  }
  return session->second;
}

}  // namespace velmora::demo
