/*
 * Move-only owners of a SQLite connection and a prepared statement. Each holds one raw handle,
 * releases it in its destructor and in move-assignment, and leaves a moved-from owner holding
 * null. A default-constructed owner is also null, and SQLite treats closing or finalizing a null
 * handle as a harmless no-op.
 */
#pragma once
// Owners of the two SQLite handles: one connection, one prepared statement.
#include <sqlite3.h>

#include <utility>

namespace velmora {

class SqliteConnection {
 public:
  SqliteConnection() = default;
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  // sqlite3_close_v2 defers the actual close while statements are still unfinalized, so a
  // connection may be destroyed before its statements.
  ~SqliteConnection() { sqlite3_close_v2(db_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  SqliteConnection(SqliteConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  // The self-move check matters: without it, the held handle would be closed and then taken back
  // from itself, leaving an owner of a closed handle.
  SqliteConnection& operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
      sqlite3_close_v2(db_);
      db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SqliteStatement() { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement(SqliteStatement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  // The self-move check guards the statement in the same way as the connection's.
  SqliteStatement& operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
      sqlite3_finalize(stmt_);
      stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace velmora
