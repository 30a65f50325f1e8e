#include "shell/sql/sqlite_database.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "shell/sql/private_files.h"

namespace velmora {
namespace {

// Length of the valid UTF-8 sequence at `s`, 0 when it is not one (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence(const unsigned char* s, std::size_t left) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < n) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return n;
}

// TEXT read back as a JSON string; bytes that are not UTF-8 become U+FFFD so
// the answer can always be written as JSON.
std::string text_column(const unsigned char* text, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size;) {
    std::size_t n = utf8_sequence(text + i, size - i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(reinterpret_cast<const char*>(text + i), n);
      i += n;
    }
  }
  return out;
}

constexpr double kTwoTo63 = 9223372036854775808.0;

int bind_number(sqlite3_stmt* stmt, int index, const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return sqlite3_bind_double(stmt, index, static_cast<double>(u));
      return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u));
    }
    return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
  }
  // The pages have one number type: a whole number is an integer.
  double d = value.get<double>();
  if (std::isfinite(d) && d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63)
    return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(d));
  return sqlite3_bind_double(stmt, index, d);
}

// The check below reads every page in b-tree order; reading the file once from
// front to back first serves those reads from the cache (a 290 MB ledger from a
// cold disk: about 1 s instead of 6 s).
void read_ahead(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
  }
}

// The whole file must read as a sound database before anything is written to
// it: one cut short, with pages overwritten or no database at all is refused.
Result<void> check_sound(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &raw, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  SqliteStatement stmt(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) return fail(sqlite3_errmsg(db));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  std::string found = text ? text : "";
  if (found == "ok") return {};
  std::replace(found.begin(), found.end(), '\n', ' ');
  return fail("database disk image is malformed: " + found);
}

// A connection whose close never copies a -wal into the file (turned back on
// once the file has proved sound), with a busy time-out.
Result<SqliteConnection> connect(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteConnection db(raw);
  if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
}

// Every connection: foreign keys on, synchronous FULL.
constexpr const char* kSettings = "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;";
constexpr const char* kNewFileSettings =
    "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;";

Result<void> apply(sqlite3* db, const char* settings) {
  if (sqlite3_exec(db, settings, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

}  // namespace

Result<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& file) {
  auto prepared = prepare_database_file(file);
  if (!prepared) return fail(prepared.error());
  const bool fresh = prepared.value() == DatabaseFile::fresh;
  std::error_code ec;
  const bool had_wal =
      std::filesystem::symlink_status(file.string() + "-wal", ec).type() != std::filesystem::file_type::not_found;
  if (!fresh) read_ahead(file);

  {
    auto checking = connect(file, SQLITE_OPEN_READWRITE | (fresh ? SQLITE_OPEN_CREATE : 0));
    if (!checking) return fail(checking.error());
    sqlite3* raw = checking.value().get();
    Result<void> sound = apply(raw, fresh ? kNewFileSettings : kSettings);
    if (sound) sound = check_sound(raw);
    if (!sound) {
      // With no -wal before, the one SQLite made is empty: the close copies nothing and removes it
      // and its -shm. A -wal that was there stays as it is, with the file.
      if (!had_wal) sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
      return fail(sound.error());
    }
  }
  // Narrowed with no connection open: closing any descriptor of a file drops
  // every POSIX lock the process holds on it, SQLite's own included, and
  // another reader of the file would then take the ledger's WAL for unused.
  if (auto narrowed = narrow_database_files(file); !narrowed) return fail(narrowed.error());
  auto db = connect(file, SQLITE_OPEN_READWRITE);
  if (!db) return fail(db.error());
  if (auto set = apply(db.value().get(), kSettings); !set) return fail(set.error());
  sqlite3_db_config(db.value().get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return SqliteDatabase(std::move(db.value()));
}

std::string SqliteDatabase::error_text() const { return sqlite3_errmsg(m_db.get()); }

Result<SqliteStatement> SqliteDatabase::prepare(const std::string& query, const Json& values) {
  if (!values.is_null() && !values.is_array()) return fail("values must be an array");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(m_db.get(), query.c_str(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK)
    return fail(error_text());
  SqliteStatement stmt(raw);
  // A second statement in the text would otherwise be skipped without a word.
  if (tail && *tail) {
    sqlite3_stmt* rest = nullptr;
    int rc = sqlite3_prepare_v2(m_db.get(), tail, -1, &rest, nullptr);
    SqliteStatement rest_owner(rest);
    if (rc != SQLITE_OK || rest) return fail("a call runs exactly one statement");
  }
  std::size_t count = values.is_array() ? values.size() : 0;
  int expected = raw ? sqlite3_bind_parameter_count(raw) : 0;
  if (static_cast<std::size_t>(expected) != count)
    return fail("the statement takes " + std::to_string(expected) + " values, " + std::to_string(count) +
                " were given");
  for (std::size_t i = 0; i < count; ++i) {
    const Json& v = values[i];
    int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (v.is_null()) {
      rc = sqlite3_bind_null(raw, index);
    } else if (v.is_boolean()) {
      rc = sqlite3_bind_int(raw, index, v.get<bool>() ? 1 : 0);
    } else if (v.is_number()) {
      rc = bind_number(raw, index, v);
    } else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(raw, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      return fail("value " + std::to_string(index) + " is not text, a number or null");
    }
    if (rc != SQLITE_OK) return fail(error_text());
  }
  return stmt;
}

Result<Json> SqliteDatabase::execute(const std::string& query, const Json& values) {
  auto stmt = prepare(query, values);
  if (!stmt) return fail(stmt.error());
  sqlite3* db = m_db.get();
  sqlite3_int64 before = sqlite3_total_changes64(db);
  if (stmt->get()) {
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return fail(error_text());
  }
  // sqlite3_changes keeps the count of an earlier write across DDL and reads.
  sqlite3_int64 affected = sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
  Json answer = Json::object();
  answer["rowsAffected"] = affected;
  answer["lastInsertId"] = sqlite3_last_insert_rowid(db);
  return answer;
}

Result<Json> SqliteDatabase::select(const std::string& query, const Json& values) {
  auto stmt = prepare(query, values);
  if (!stmt) return fail(stmt.error());
  Json rows = Json::array();
  sqlite3_stmt* s = stmt->get();
  if (!s) return rows;
  int columns = sqlite3_column_count(s);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    Json row = Json::object();
    for (int i = 0; i < columns; ++i) {
      const char* name = sqlite3_column_name(s, i);
      Json& cell = row[name ? name : ""];
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
          cell = static_cast<std::int64_t>(sqlite3_column_int64(s, i));
          break;
        case SQLITE_FLOAT:
          cell = sqlite3_column_double(s, i);
          break;
        case SQLITE_TEXT: {
          auto text = sqlite3_column_text(s, i);
          cell = text_column(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
          break;
        }
        case SQLITE_BLOB: {
          auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
          int size = sqlite3_column_bytes(s, i);
          cell = Json::array();
          for (int b = 0; b < size; ++b) cell.push_back(data[b]);
          break;
        }
        default:
          cell = nullptr;
      }
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return fail(error_text());
  return rows;
}

}  // namespace velmora
