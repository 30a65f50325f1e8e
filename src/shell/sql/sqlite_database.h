#pragma once
// One SQLite connection as the SQL service runs it: opened with the shell's
// durability settings, statements with positional values, rows as JSON.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/sql/sqlite_handles.h"
#include "shell/sql/statement_clock.h"
#include "shell/sql/statement_guard.h"

namespace velmora {

class SqliteDatabase {
 public:
  // Creates the file when missing; a new file is put in WAL mode. An existing
  // file must read as a sound database, else it is refused and left as it was
  // found (bytes, mode, companions). Every connection: foreign keys on,
  // synchronous FULL, a busy time-out, the statement guard, and `clock`,
  // which stops a statement that runs too long or past the owner's end (the
  // check of an existing file only at the end: a large ledger takes its time).
  static Result<SqliteDatabase> open(const std::filesystem::path& file,
                                     std::shared_ptr<StatementClock> clock = std::make_shared<StatementClock>());

  // Answers {"rowsAffected", "lastInsertId"}.
  Result<Json> execute(const std::string& query, const Json& values);
  // Answers an array of rows keyed by column name, written as JSON text (encoded_json).
  // The text of a column named in `json_columns` is JSON written by the pages
  // (a stored record): it goes into the answer as the value it holds, not as
  // a string the page would parse again; one that is not a single object or
  // array fails the select. NULL stays null.
  Result<Json> select(const std::string& query, const Json& values, const std::vector<std::string>& json_columns = {});

  // One part of a select's rows: a JSON array of whole rows, as `select` writes them.
  using RowsPart = std::function<void(std::string rows, bool last)>;
  // The same rows handed on a part at a time, while the statement still runs:
  // a part closes once it holds `part_bytes` of text and another row follows,
  // so only the last part is ever short, and the last is never an empty
  // array unless the select has no rows at all. A failure after some parts
  // were handed on is the select's failure all the same.
  Result<void> select_parts(const std::string& query, const Json& values, const std::vector<std::string>& json_columns,
                            std::size_t part_bytes, const RowsPart& part);

 private:
  SqliteDatabase(std::unique_ptr<StatementGuard> guard, std::shared_ptr<StatementClock> clock, SqliteConnection db)
      : guard_(std::move(guard)), clock_(std::move(clock)), db_(std::move(db)) {}
  Result<SqliteStatement> prepare(const std::string& query, const Json& values);
  std::string error_text() const;
  Result<void> commit_without_waiting_for_the_disk();

  // Both before the connection, which calls them until it closes.
  std::unique_ptr<StatementGuard> guard_;
  std::shared_ptr<StatementClock> clock_;
  SqliteConnection db_;
  bool hurried_ = false;     // the owner is ending: commits no longer wait for the disk
  bool guard_lost_ = false;  // and the guard did not come back: nothing more runs
};

inline constexpr int kBusyTimeoutMs = 5000;

}  // namespace velmora
