#include "shell/sql/statement_guard.h"

#include <algorithm>

namespace velmora {
namespace {

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

std::string_view text_of(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

Result<void> StatementGuard::apply(sqlite3* db, std::span<const OwnPragma> own) {
  own_ = own;
  int defensive = 0;
  int loading = 1;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK || defensive != 1 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &loading) != SQLITE_OK || loading != 0)
    return fail(sqlite3_errmsg(db));
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  if (sqlite3_set_authorizer(db, &StatementGuard::authorize, this) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

std::string StatementGuard::failure_text(sqlite3* db) const { return refused_ ? *refused_ : sqlite3_errmsg(db); }

int StatementGuard::authorize(void* self, int action, const char* first, const char* second, const char*, const char*) {
  auto* guard = static_cast<StatementGuard*>(self);
  try {
    auto refused = guard->refusal(action, first, second);
    if (!refused) return SQLITE_OK;
    guard->refused_ = std::move(refused);
  } catch (...) {
    // No exception crosses SQLite; a refusal that cannot be worded is a refusal all the same.
  }
  return SQLITE_DENY;
}

std::optional<std::string> StatementGuard::refusal(int action, const char* first, const char* second) const {
  switch (action) {
    case SQLITE_ATTACH:
      return preparing_ ? "ATTACH is not allowed" : "VACUUM is not allowed";
    case SQLITE_DETACH:
      return "DETACH is not allowed";
    case SQLITE_FUNCTION:
      if (same_word(text_of(second), "load_extension")) return "load_extension is not allowed";
      return std::nullopt;
    case SQLITE_PRAGMA: {
      const std::string_view name = text_of(first);
      auto found = std::find_if(own_.begin(), own_.end(), [&](const OwnPragma& p) { return same_word(p.name, name); });
      if (found == own_.end()) return "PRAGMA " + std::string(name) + " is not allowed";
      if (second && !same_word(found->value, second))
        return "PRAGMA " + std::string(name) + " = " + second + " is not allowed";
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace velmora
