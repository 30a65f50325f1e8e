#pragma once
// What a statement may do on a connection of the SQL service. The pages
// need tables, indexes, upserts, selects and transactions on their own file;
// nothing may reach another file (ATTACH, VACUUM INTO), load code, hand out
// native memory (fts3_tokenizer), change how SQLite keeps the file, leave a
// schema object that acts on later statements (triggers, views, virtual
// tables), drop what the pages made, or delete a sale. The authorizer lets
// through the actions the pages and the service use and refuses every other
// one, each with a text that names what is not allowed, not SQLite's bare
// "not authorized".
#include <sqlite3.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora {

// A PRAGMA the connection's owner runs itself, and the one value it gives it.
struct OwnPragma {
  std::string_view name;
  std::string_view value;
};

// The longest text or blob a statement may make or bind.
inline constexpr int kLongestValue = 64 << 20;

class StatementGuard {
 public:
  StatementGuard() = default;
  StatementGuard(const StatementGuard&) = delete;
  StatementGuard& operator=(const StatementGuard&) = delete;

  // Defensive mode, no attached databases, extension loading, the FTS3
  // tokenizer pointer and functions of the schema off, values bounded, and
  // the authorizer, which lets through no PRAGMA but `own`, each read or
  // given its value. The guard must outlive the connection: it answers its calls.
  Result<void> apply(sqlite3* db, std::span<const OwnPragma> own);

  // Marks the preparing of a statement handed to the service: SQLite asks to
  // attach a file outside it only while it runs a VACUUM.
  class Preparing {
   public:
    explicit Preparing(StatementGuard& guard) : guard_(guard) { guard_.preparing_ = true; }
    ~Preparing() { guard_.preparing_ = false; }
    Preparing(const Preparing&) = delete;
    Preparing& operator=(const Preparing&) = delete;

   private:
    StatementGuard& guard_;
  };

  // Forgets the last refusal: called as a statement starts.
  void begin_statement() {
    refused_.reset();
    index_made_.clear();
  }
  // The failure text of the statement that has just failed on `db`.
  std::string failure_text(sqlite3* db) const;

 private:
  static int authorize(void* self, int action, const char* first, const char* second, const char* schema,
                       const char* trigger);
  std::optional<std::string> refusal(int action, const char* first, const char* second);

  std::span<const OwnPragma> own_;
  bool preparing_ = false;
  // The index the statement creates: SQLite builds it with a REINDEX of it alone.
  std::string index_made_;
  std::optional<std::string> refused_;
};

}  // namespace velmora
