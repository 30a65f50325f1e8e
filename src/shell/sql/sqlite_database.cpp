#include "shell/sql/sqlite_database.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "shell/json_text.h"
#include "shell/sql/private_files.h"

namespace velmora {
namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// The largest answer a select may make, as JSON text: a stored catalogue of
// 100,000 products is about 30 MB; the page and the bridge hold an answer
// several times over while it crosses.
constexpr std::size_t kLargestAnswer = std::size_t{256} << 20;

// From this size on the text of an answer is given its room (only the pages written take memory).
constexpr std::size_t kRoomFrom = std::size_t{1} << 20;

Result<void> answer_too_large() { return fail("the answer is larger than 256 MiB"); }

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

// Every connection: foreign keys on, synchronous FULL.
constexpr const char* kSettings = "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;";
constexpr const char* kNewFileSettings =
    "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;";
// The settings above, the busy time-out and the check of an existing file:
// the only PRAGMAs any statement may run, each read or given this value.
static_assert(kBusyTimeoutMs == 5000);
constexpr OwnPragma kOwnPragmas[] = {
    {"journal_mode", "WAL"},  {"foreign_keys", "ON"}, {"synchronous", "FULL"},
    {"busy_timeout", "5000"}, {"quick_check", "1"},
};

// Steps of a statement between two looks at its clock: a clock read costs
// tens of nanoseconds, these steps some tens of microseconds.
constexpr int kStepsBetweenLooks = 1000;

int look_at_clock(void* clock) { return static_cast<StatementClock*>(clock)->must_stop() ? 1 : 0; }

// A guarded connection whose close never copies a -wal into the file (turned
// back on once the file has proved sound), with a busy time-out, whose
// statements stop when `clock` says so.
Result<SqliteConnection> connect(const std::filesystem::path& file, int flags, StatementGuard& guard,
                                 StatementClock& clock) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteConnection db(raw);
  if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  if (auto guarded = guard.apply(raw, kOwnPragmas); !guarded) return fail(guarded.error());
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_progress_handler(raw, kStepsBetweenLooks, look_at_clock, &clock);
  return db;
}

Result<void> apply(sqlite3* db, const char* settings) {
  if (sqlite3_exec(db, settings, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

}  // namespace

Result<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& file, std::shared_ptr<StatementClock> clock) {
  if (!clock->start(StatementClock::Bound::end_only)) return fail(kNotRunForEnding);
  auto prepared = prepare_database_file(file);
  if (!prepared) return fail(prepared.error());
  const bool fresh = prepared.value() == DatabaseFile::fresh;
  std::error_code ec;
  const bool had_wal =
      std::filesystem::symlink_status(file.string() + "-wal", ec).type() != std::filesystem::file_type::not_found;
  if (!fresh) read_ahead(file);

  {
    StatementGuard checking_guard;
    auto checking = connect(file, SQLITE_OPEN_READWRITE | (fresh ? SQLITE_OPEN_CREATE : 0), checking_guard, *clock);
    if (!checking) return fail(checking.error());
    sqlite3* raw = checking.value().get();
    Result<void> sound = apply(raw, fresh ? kNewFileSettings : kSettings);
    if (sound) sound = check_sound(raw);
    if (!sound && clock->stop_text()) sound = fail(*clock->stop_text());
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
  auto guard = std::make_unique<StatementGuard>();
  auto db = connect(file, SQLITE_OPEN_READWRITE, *guard, *clock);
  if (!db) return fail(db.error());
  if (auto set = apply(db.value().get(), kSettings); !set) return fail(set.error());
  sqlite3_db_config(db.value().get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return SqliteDatabase(std::move(guard), std::move(clock), std::move(db.value()));
}

std::string SqliteDatabase::error_text() const {
  if (sqlite3_errcode(db_.get()) == SQLITE_INTERRUPT)
    if (auto stopped = clock_->stop_text()) return *stopped;
  return guard_->failure_text(db_.get());
}

// Once the owner is ending no page is left to be told that a write was saved,
// and what it queued has to be written within the end's time: each commit goes
// to the log without waiting for the disk (synchronous NORMAL), which only a
// power cut in the next moments could undo, and the close's checkpoint syncs
// the whole log once. Our own setting, so past the guard, which then comes back.
Result<void> SqliteDatabase::commit_without_waiting_for_the_disk() {
  sqlite3* db = db_.get();
  sqlite3_set_authorizer(db, nullptr, nullptr);
  (void)apply(db, "PRAGMA synchronous = NORMAL");
  return guard_->apply(db, kOwnPragmas);
}

Result<SqliteStatement> SqliteDatabase::prepare(const std::string& query, const Json& values) {
  if (!values.is_null() && !values.is_array()) return fail("values must be an array");
  if (!clock_->start()) return fail(kNotRunForEnding);
  if (!hurried_ && clock_->ending()) {
    hurried_ = true;
    guard_lost_ = !commit_without_waiting_for_the_disk();
  }
  if (guard_lost_) return fail("the statement guard could not be put back");
  guard_->begin_statement();
  StatementGuard::Preparing preparing(*guard_);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_.get(), query.c_str(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK)
    return fail(error_text());
  SqliteStatement stmt(raw);
  // A second statement in the text would otherwise be skipped without a word.
  if (tail && *tail) {
    sqlite3_stmt* rest = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), tail, -1, &rest, nullptr);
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
  sqlite3* db = db_.get();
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

// The rows are written straight as JSON text: a stored catalogue of tens of
// thousands of rows as one JSON value per cell costs many small allocations
// that the heap keeps, and a second pass to write them out.
Result<Json> SqliteDatabase::select(const std::string& query, const Json& values,
                                    const std::vector<std::string>& json_columns) {
  std::string whole;
  auto done = select_parts(query, values, json_columns, std::string::npos,
                           [&whole](std::string rows, bool) { whole = std::move(rows); });
  if (!done) return fail(done.error());
  return encoded_json(whole);
}

Result<void> SqliteDatabase::select_parts(const std::string& query, const Json& values,
                                          const std::vector<std::string>& json_columns, std::size_t part_bytes,
                                          const RowsPart& part) {
  auto stmt = prepare(query, values);
  if (!stmt) return fail(stmt.error());
  sqlite3_stmt* s = stmt->get();
  if (!s) {
    part("[]", true);
    return {};
  }
  // A name given twice keeps its first place and its last value, as in a JSON object.
  const int count = sqlite3_column_count(s);
  struct Column {
    std::string name;  // as JSON text
    int index;
    bool json;
  };
  std::vector<Column> columns;
  for (int i = 0; i < count; ++i) {
    const char* raw = sqlite3_column_name(s, i);
    const bool json = std::find(json_columns.begin(), json_columns.end(), raw ? raw : "") != json_columns.end();
    std::string name;
    append_json_string(name, raw ? raw : "");
    auto same = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.name == name; });
    if (same == columns.end()) {
      columns.push_back({std::move(name), i, json});
    } else {
      same->index = i;
    }
  }
  const auto not_json = [s](int i) -> Result<void> {
    return fail("column " + std::string(sqlite3_column_name(s, i)) + " holds a text that is not JSON");
  };
  std::string text = "[";
  // The text of the parts already handed on: the bound is the whole select's.
  std::size_t handed = 0;
  // Checked before a cell by the least JSON its value can make, and again once it is written.
  const auto too_large = [&](std::size_t more) { return handed + text.size() + more + 1 > kLargestAnswer; };
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (text.size() > 1 && text.size() >= part_bytes) {
      text += ']';
      handed += text.size();
      part(std::move(text), false);
      text = "[";
    }
    // A large answer grows into room for the largest one at once: growing by
    // doubling would hold the old text and its copy together, twice the bound at its end.
    if (text.size() >= kRoomFrom && text.capacity() <= kLargestAnswer) text.reserve(kLargestAnswer + 1);
    text += text.size() == 1 ? "{" : ",{";
    bool first_cell = true;
    for (const auto& [name, i, json] : columns) {
      if (!first_cell) text += ',';
      first_cell = false;
      text += name;
      text += ':';
      const int type = sqlite3_column_type(s, i);
      const std::size_t value_bytes =
          type == SQLITE_TEXT || type == SQLITE_BLOB ? static_cast<std::size_t>(sqlite3_column_bytes(s, i)) : 0;
      if (too_large(type == SQLITE_BLOB ? 2 * value_bytes : value_bytes)) return answer_too_large();
      switch (type) {
        case SQLITE_INTEGER:
          text += std::to_string(sqlite3_column_int64(s, i));
          break;
        case SQLITE_FLOAT:
          text += Json(sqlite3_column_double(s, i)).dump();
          break;
        case SQLITE_TEXT: {
          const auto* cell = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          const std::string_view value(cell, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
          if (!json) {
            append_json_string(text, value);
          } else if (is_well_formed_utf8(value) && is_one_json_container(value)) {
            JsonScan scan;
            append_ascii_json(text, value, scan);
          } else {
            return not_json(i);
          }
          break;
        }
        case SQLITE_BLOB: {
          if (json) return not_json(i);
          const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
          const int size = sqlite3_column_bytes(s, i);
          text += '[';
          for (int b = 0; b < size; ++b) {
            if (b > 0) text += ',';
            text += std::to_string(data[b]);
          }
          text += ']';
          break;
        }
        default:
          text += "null";
      }
      if (too_large(0)) return answer_too_large();
    }
    text += '}';
  }
  if (rc != SQLITE_DONE) return fail(error_text());
  text += ']';
  part(std::move(text), true);
  return {};
}

}  // namespace velmora
