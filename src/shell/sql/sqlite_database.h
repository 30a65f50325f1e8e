#pragma once
// One SQLite connection as the SQL service runs it: opened with the shell's
// durability settings, statements with positional values, rows as JSON.
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/sql/sqlite_handles.h"

namespace velmora {

class SqliteDatabase {
 public:
  // Creates the file when missing; a new file is put in WAL mode. An existing
  // file must read as a sound database, else it is refused and left as it was
  // found (bytes, mode, companions). Every connection: foreign keys on,
  // synchronous FULL, a busy time-out.
  static Result<SqliteDatabase> open(const std::filesystem::path& file);

  // Answers {"rowsAffected", "lastInsertId"}.
  Result<Json> execute(const std::string& query, const Json& values);
  // Answers an array of rows keyed by column name, written as JSON text (encoded_json).
  // The text of a column named in `json_columns` is JSON written by the pages
  // (a stored record): it goes into the answer as the value it holds, not as
  // a string the page would parse again; one that is not a single object or
  // array fails the select. NULL stays null.
  Result<Json> select(const std::string& query, const Json& values, const std::vector<std::string>& json_columns = {});

 private:
  explicit SqliteDatabase(SqliteConnection db) : db_(std::move(db)) {}
  Result<SqliteStatement> prepare(const std::string& query, const Json& values);
  std::string error_text() const;

  SqliteConnection db_;
};

inline constexpr int kBusyTimeoutMs = 5000;

}  // namespace velmora
