#include "shell/sql/statement_guard.h"

#include <algorithm>

namespace velmora {
namespace {

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

std::string_view text_of(const char* text) { return text ? std::string_view(text) : std::string_view(); }

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
  return std::any_of(std::begin(list), std::end(list), [&](std::string_view entry) { return same_word(entry, name); });
}

// SQLite's built-ins that compute on their arguments alone: core, aggregate, window, date/time, JSON, LIKE, GLOB.
// clang-format off
constexpr std::string_view kAllowedFunctions[] = {
    "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "avg", "ceil", "ceiling", "char", "coalesce",
    "cos", "cosh", "count", "cume_dist", "current_date", "current_time", "current_timestamp", "date", "datetime",
    "degrees", "dense_rank", "exp", "first_value", "floor", "format", "glob", "group_concat", "hex", "ifnull", "iif",
    "instr", "json", "json_array", "json_array_length", "json_extract", "json_group_array", "json_group_object",
    "json_insert", "json_object", "json_patch", "json_quote", "json_remove", "json_replace", "json_set", "json_type",
    "json_valid", "julianday", "lag", "last_value", "lead", "length", "like", "likelihood", "likely", "ln", "log",
    "log10", "log2", "lower", "ltrim", "max", "min", "mod", "nth_value", "ntile", "nullif", "percent_rank", "pi",
    "pow", "power", "printf", "quote", "radians", "random", "randomblob", "rank", "replace", "round", "row_number",
    "rtrim", "sign", "sin", "sinh", "soundex", "sqrt", "strftime", "substr", "substring", "sum", "tan", "tanh",
    "time", "total", "trim", "trunc", "typeof", "unicode", "unixepoch", "unlikely", "upper", "zeroblob", "->", "->>",
};
// clang-format on

// The ledger: the store's sales, their lines and their way to the back office. No statement deletes a row of them.
constexpr std::string_view kLedgerTables[] = {"sales", "sale_items", "sync_queue"};

struct RefusedAction {
  int action;
  std::string_view statement;
};

// The actions refused whatever they name, each by the statement that asks for it.
constexpr RefusedAction kRefusedActions[] = {
    {SQLITE_CREATE_TRIGGER, "CREATE TRIGGER"},
    {SQLITE_CREATE_TEMP_TRIGGER, "CREATE TEMP TRIGGER"},
    {SQLITE_CREATE_VIEW, "CREATE VIEW"},
    {SQLITE_CREATE_TEMP_VIEW, "CREATE TEMP VIEW"},
    {SQLITE_CREATE_VTABLE, "CREATE VIRTUAL TABLE"},
    {SQLITE_ALTER_TABLE, "ALTER TABLE"},
    {SQLITE_DROP_TABLE, "DROP TABLE"},
    {SQLITE_DROP_VTABLE, "DROP TABLE"},
    {SQLITE_DROP_INDEX, "DROP INDEX"},
    {SQLITE_DROP_TEMP_INDEX, "DROP INDEX"},
    {SQLITE_DROP_TRIGGER, "DROP TRIGGER"},
    {SQLITE_DROP_TEMP_TRIGGER, "DROP TRIGGER"},
    {SQLITE_DROP_VIEW, "DROP VIEW"},
    {SQLITE_DROP_TEMP_VIEW, "DROP VIEW"},
    {SQLITE_ANALYZE, "ANALYZE"},
    {SQLITE_REINDEX, "REINDEX"},
    {SQLITE_DETACH, "DETACH"},
    {SQLITE_COPY, "COPY"},
};

}  // namespace

Result<void> StatementGuard::apply(sqlite3* db, std::span<const OwnPragma> own) {
  own_ = own;
  int defensive = 0;
  int loading = 1;
  int tokenizer = 1;
  int trusted = 1;
  // The FTS3 tokenizer switch only stops a pointer given as a literal; the authorizer stops the function itself.
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK || defensive != 1 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &loading) != SQLITE_OK || loading != 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &tokenizer) != SQLITE_OK || tokenizer != 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK || trusted != 0)
    return fail(sqlite3_errmsg(db));
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestValue);
  if (sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1) != kLongestValue) return fail("the longest value cannot be bounded");
  if (sqlite3_set_authorizer(db, &StatementGuard::authorize, this) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

std::string StatementGuard::failure_text(sqlite3* db) const { return refused_ ? *refused_ : sqlite3_errmsg(db); }

int StatementGuard::authorize(void* self, int action, const char* first, const char* second, const char*, const char*) {
  auto* guard = static_cast<StatementGuard*>(self);
  try {
    auto refused = guard->refusal(action, first, second);
    if (!refused) return SQLITE_OK;
    // The first refusal is the statement's: SQLite may go on asking about what it would have done next.
    if (!guard->refused_) guard->refused_ = std::move(refused);
  } catch (...) {
    // No exception crosses SQLite; a refusal that cannot be worded is a refusal all the same.
  }
  return SQLITE_DENY;
}

std::optional<std::string> StatementGuard::refusal(int action, const char* first, const char* second) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_RECURSIVE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
      return std::nullopt;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
      index_made_ = text_of(first);
      return std::nullopt;
    case SQLITE_REINDEX:
      if (!index_made_.empty() && same_word(index_made_, text_of(first))) return std::nullopt;
      return "REINDEX is not allowed";
    case SQLITE_CREATE_TEMP_TABLE:
      // A temporary table of a ledger table's name would take the pages' writes meant for it, and lose them.
      if (listed(kLedgerTables, text_of(first))) return "CREATE TEMP TABLE " + std::string(first) + " is not allowed";
      return std::nullopt;
    case SQLITE_DELETE:
      if (listed(kLedgerTables, text_of(first))) return "DELETE FROM " + std::string(first) + " is not allowed";
      return std::nullopt;
    case SQLITE_UPDATE:
      // A ledger row's key moved onto another's, with OR REPLACE, deletes that row unasked.
      if (listed(kLedgerTables, text_of(first)) &&
          (same_word(text_of(second), "id") || same_word(text_of(second), "rowid")))
        return "UPDATE of " + std::string(first) + "." + second + " is not allowed";
      return std::nullopt;
    case SQLITE_ATTACH:
      return preparing_ ? "ATTACH is not allowed" : "VACUUM is not allowed";
    case SQLITE_FUNCTION: {
      const std::string_view name = text_of(second);
      if (listed(kAllowedFunctions, name)) return std::nullopt;
      return std::string(name) + " is not allowed";
    }
    case SQLITE_PRAGMA: {
      const std::string_view name = text_of(first);
      auto found = std::find_if(own_.begin(), own_.end(), [&](const OwnPragma& p) { return same_word(p.name, name); });
      if (found == own_.end()) return "PRAGMA " + std::string(name) + " is not allowed";
      if (second && !same_word(found->value, second))
        return "PRAGMA " + std::string(name) + " = " + second + " is not allowed";
      return std::nullopt;
    }
    default:
      break;
  }
  for (const auto& refused : kRefusedActions)
    if (refused.action == action) return std::string(refused.statement) + " is not allowed";
  // An action a later SQLite asks about: not one the pages use.
  return "this statement is not allowed";
}

}  // namespace velmora
