/*
 * Drives the SQL service made by make_sql_service through its load, execute, select and close
 * commands as the pages call it, and checks the results against SQLite's own files. Each test gets
 * a fresh temporary root with the service's folder below it. load makes the folder and database;
 * execute and select each run one statement with bound values, and rows come back as objects typed
 * by column kind. A select can also be read in parts: the first answer carries an id, later
 * nextPart calls with it return the rest, and all parts of one select share the 256 MiB limit.
 * Also pinned: refusals of statements and functions that reach past the database, file modes,
 * per-connection order, and damaged files refused unchanged.
 */
#include "shell/sql/sql_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "support/service_call.h"

namespace velmora {
namespace {

using testing::call;
using testing::start_call;
namespace fs = std::filesystem;

// The service's folder does not exist until a load makes it, so a test can check that the load
// creates it.
class SqlServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place, hence pattern.data(). The whole root is removed in
    // TearDown.
    std::string pattern = (fs::temp_directory_path() / "velmora-sql-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "config" / "com.velmora.pos";
    service_ = make_sql_service(folder_);
  }
  void TearDown() override {
    // The service is destroyed before the files go, so its connections close and accepted work
    // finishes first.
    service_.reset();
    fs::remove_all(root_);
  }

  // On success load answers with the connection text itself. A failure is flagged and gives a null
  // Json, so the caller goes on and fails on its own check.
  Json open(const std::string& db = "sqlite:test.db") {
    auto answer = call(*service_, "load", {{"db", db}});
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? answer.value() : Json();
  }
  Result<Json> execute(const std::string& query, Json values = Json::array(),
                       const std::string& db = "sqlite:test.db") {
    return call(*service_, "execute", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }
  Result<Json> select(const std::string& query, Json values = Json::array(), const std::string& db = "sqlite:test.db") {
    return call(*service_, "select", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }
  // Like select, but a failure is flagged and the row array is returned directly.
  Json rows(const std::string& query, Json values = Json::array()) {
    auto answer = select(query, std::move(values));
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? answer.value() : Json();
  }

  fs::path root_;
  fs::path folder_;
  std::unique_ptr<Service> service_;
};

TEST_F(SqlServiceTest, LoadCreatesFolderAndFileInWalWithDurableSettings) {
  ASSERT_FALSE(fs::exists(folder_));
  EXPECT_EQ(open(), "sqlite:test.db");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "test.db"));
  // A file the service creates is switched to WAL, with foreign keys on.
  EXPECT_EQ(rows("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(rows("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
  EXPECT_EQ(rows("PRAGMA synchronous")[0]["synchronous"], 2);  // FULL
  // Any positive wait passes; the exact value is not pinned.
  EXPECT_GT(rows("PRAGMA busy_timeout")[0]["timeout"].get<int>(), 0);
}

#ifndef _WIN32
// Masks out set-uid, set-gid and sticky bits, so only the nine rwx bits are compared.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// The ledger and the cached customers are the user's alone: even under a
// permissive umask, and for files an earlier start left readable by others.
TEST_F(SqlServiceTest, TheFolderAndTheDatabaseFilesAreTheUsersAlone) {
  // With umask 0 nothing narrows new files, so the modes below must come from the service itself.
  // The old umask is put back right after.
  const mode_t umask_before = ::umask(0);
  open();
  // The two writes make sure the -wal and -shm files exist beside the database before their modes
  // are checked.
  ASSERT_TRUE(execute("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(execute("INSERT INTO t VALUES (1)").ok());
  ::umask(umask_before);
  // The folder must be 0700 and each file 0600.
  EXPECT_EQ(mode_of(folder_), fs::perms::owner_all);
  for (const char* file : {"test.db", "test.db-wal", "test.db-shm"}) {
    ASSERT_TRUE(fs::exists(folder_ / file)) << file;
    EXPECT_EQ(mode_of(folder_ / file), fs::perms::owner_read | fs::perms::owner_write) << file;
  }

  service_.reset();
  // Closed, then widened to 0777 as an older start might have left them. The next load must narrow
  // them back.
  fs::permissions(folder_, fs::perms::all);
  for (const char* file : {"test.db", "test.db-wal", "test.db-shm"})
    if (fs::exists(folder_ / file)) fs::permissions(folder_ / file, fs::perms::all);
  service_ = make_sql_service(folder_);
  open();
  // The data survives the narrowing.
  EXPECT_EQ(rows("SELECT x FROM t"), Json::parse(R"([{"x":1}])"));
  EXPECT_EQ(mode_of(folder_), fs::perms::owner_all);
  for (const char* file : {"test.db", "test.db-wal", "test.db-shm"})
    EXPECT_EQ(mode_of(folder_ / file), fs::perms::owner_read | fs::perms::owner_write) << file;
}
#endif

// Made with plain SQLite, the file starts in the rollback journal mode that reads as "delete". The
// service's load must not switch an existing file to WAL.
TEST_F(SqlServiceTest, ExistingFileKeepsItsJournalMode) {
  fs::create_directories(folder_);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((folder_ / "old.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  open("sqlite:old.db");
  auto mode = select("PRAGMA journal_mode", Json::array(), "sqlite:old.db");
  ASSERT_TRUE(mode.ok()) << mode.error();
  EXPECT_EQ(mode.value()[0]["journal_mode"], "delete");
}

// Each name leaves the folder (a parent step, a slash, an absolute path, a backslash), is empty,
// or lacks the sqlite: prefix. The error repeats the name whole.
TEST_F(SqlServiceTest, ConnectionNamesThatLeaveTheFolderAreRefused) {
  for (const char* db : {"sqlite:../escape.db", "sqlite:a/b.db", "sqlite:/tmp/abs.db", "sqlite:a\\b.db", "sqlite:..",
                         "sqlite:", "test.db", "mysql:test.db"}) {
    auto answer = call(*service_, "load", {{"db", db}});
    ASSERT_FALSE(answer.ok()) << db;
    EXPECT_EQ(answer.error(), std::string("invalid database connection: ") + db);
  }
  // The refused ../escape.db resolves one level above the service's folder, and no file appeared
  // there.
  EXPECT_FALSE(fs::exists(root_ / "config" / "escape.db"));
  // A db that is not a string is refused too.
  EXPECT_FALSE(call(*service_, "load", {{"db", 7}}).ok());
}

TEST_F(SqlServiceTest, OneConnectionPerTextAndCloseForgetsIt) {
  open();
  ASSERT_TRUE(execute("CREATE TEMP TABLE scratch(x)").ok());
  open();  // the same connection: its temporary table is still there
  EXPECT_TRUE(execute("INSERT INTO scratch VALUES (1)").ok());

  // close answers true and forgets the connection: a later statement and a second close both
  // answer "not loaded".
  auto closed = call(*service_, "close", {{"db", "sqlite:test.db"}});
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed.value(), true);
  auto after = execute("SELECT 1");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "database sqlite:test.db not loaded");
  EXPECT_EQ(call(*service_, "close", {{"db", "sqlite:test.db"}}).error(), "database sqlite:test.db not loaded");

  open();
  // A new load opens a fresh connection, so the temporary table is gone.
  EXPECT_EQ(select("SELECT name FROM sqlite_temp_master").value(), Json::array());
}

TEST_F(SqlServiceTest, ColumnsComeBackTypedByKind) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE t(i INTEGER, r REAL, s TEXT, n TEXT, b BLOB, flag INTEGER, big INTEGER)").ok());
  // Bound in order: an integer, a real, non-ASCII text, null, true and a large integer. The blob
  // is a literal in the SQL itself.
  auto inserted = execute("INSERT INTO t VALUES (?, ?, ?, ?, x'00ff10', ?, ?)",
                          {42, 2.5, "تم حفظ البيع بنجاح", nullptr, true, 9007199254740993LL});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  // One row changed, and lastInsertId is that row's rowid, 1.
  EXPECT_EQ(inserted.value(), Json({{"rowsAffected", 1}, {"lastInsertId", 1}}));

  Json row = rows("SELECT * FROM t")[0];
  // Compared as dumped text, so a whole number returned as a real, or the large integer rounded,
  // does not pass as equal. The blob comes back as its byte values and true as 1.
  EXPECT_EQ(row.dump(), Json({{"i", 42},
                              {"r", 2.5},
                              {"s", "تم حفظ البيع بنجاح"},
                              {"n", nullptr},
                              {"b", {0, 255, 16}},
                              {"flag", 1},
                              {"big", 9007199254740993LL}})
                            .dump());
  // Whole numbers are bound as integers, others as reals.
  Json kinds = rows("SELECT typeof(?) AS a, typeof(?) AS b, typeof(?) AS c", {7, 7.25, 3.0})[0];
  // 3.0 has no fraction, so it is bound as an integer like 7. Only 7.25 is a real.
  EXPECT_EQ(kinds, Json({{"a", "integer"}, {"b", "real"}, {"c", "integer"}}));
  // A name given twice keeps its first place and its last value; a real out of range reads as null.
  EXPECT_EQ(rows("SELECT 1 AS a, 2 AS b, 3 AS a, 1e999 AS inf")[0].dump(), R"({"a":3,"b":2,"inf":null})");
  // Text that is not UTF-8 still reads back as a JSON string.
  EXPECT_EQ(rows("SELECT CAST(x'61ff62' AS TEXT) AS s")[0]["s"],
            "a\xEF\xBF\xBD"
            "b");
}

// A stored record comes back as the value it holds, read once by the page;
// a text that could close what encloses it, or is no JSON container at all,
// fails the select instead of reaching the answer.
TEST_F(SqlServiceTest, AJsonColumnComesBackAsTheValueItHolds) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE r(id INTEGER PRIMARY KEY, payload TEXT, note TEXT)").ok());
  // The record holds escaped quotes, a backslash and a } inside a string, so judging by brackets
  // alone would misplace its end.
  const std::string record = R"({"id":1,"name":"قهوة \"عربية\" \\","tags":["}",{"a":[1,2]}]})";
  ASSERT_TRUE(execute("INSERT INTO r VALUES (1, ?, ?)", {record, record}).ok());
  ASSERT_TRUE(execute("INSERT INTO r VALUES (2, NULL, 'x')").ok());
  // jsonColumns names the columns whose text is parsed into the answer instead of returned as a
  // string.
  auto read = [&](const std::string& query) {
    return call(*service_, "select", {{"db", "sqlite:test.db"}, {"query", query}, {"jsonColumns", {"payload"}}});
  };
  auto answer = read("SELECT payload, note FROM r ORDER BY id");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value()[0]["payload"], Json::parse(record));
  EXPECT_EQ(answer.value()[0]["note"], record);  // other columns stay strings
  // A NULL in a JSON column stays null rather than failing the select.
  EXPECT_EQ(answer.value()[1]["payload"], nullptr);

  // Unbalanced, a number, a bare string, two containers, trailing text after one, an unterminated
  // string, empty and blank text. Each one in row 2 fails the whole select, though row 1 is sound.
  const std::vector<std::string> refused = {
      "{oops", "5", "\"text\"", R"({"a":1}],[{"b":2})", R"({"a":"}"} {"b":1})", R"({"a":"open)", "", "  "};
  for (const auto& text : refused) {
    ASSERT_TRUE(execute("UPDATE r SET payload = ? WHERE id = 2", {text}).ok());
    auto failed = read("SELECT payload FROM r ORDER BY id");
    ASSERT_FALSE(failed.ok()) << text;
    EXPECT_EQ(failed.error(), "column payload holds a text that is not JSON") << text;
  }
  // jsonColumns must be an array; a single string is refused.
  EXPECT_EQ(
      call(*service_, "select", {{"db", "sqlite:test.db"}, {"query", "SELECT 1"}, {"jsonColumns", "payload"}}).error(),
      "missing or invalid argument: jsonColumns");
}

// A part's answer: the select's id while parts remain (empty for the last), a newline, the rows.
struct Part {
  std::string next;
  Json rows;
};

// Splits an answer at its first newline: the id before it, the rows after. A failed answer is
// flagged and gives an empty Part, whose empty id ends any loop over the parts.
Part part_of(const Result<std::string>& answer) {
  EXPECT_TRUE(answer.ok()) << answer.error();
  if (!answer.ok()) return {};
  const auto& text = answer.value();
  const auto line = text.find('\n');
  EXPECT_NE(line, std::string::npos);
  return {text.substr(0, line), Json::parse(text.substr(line + 1))};
}

TEST_F(SqlServiceTest, ASelectReadInPartsGivesEveryRowOnceInOrder) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE r(id INTEGER PRIMARY KEY, name TEXT, payload TEXT)").ok());
  // About 3 MiB of records, Arabic names among them: several parts.
  ASSERT_TRUE(execute("BEGIN").ok());
  // 3000 records of about 1000 bytes each, every third with a non-ASCII name, all inside one
  // transaction.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = (i % 3 ? "item " : "قهوة ") + std::to_string(i);
    const Json record = {{"id", i}, {"name", name}, {"note", std::string(1000, 'x')}};
    ASSERT_TRUE(execute("INSERT INTO r VALUES (?, ?, ?)", {i, name, record.dump()}).ok());
  }
  ASSERT_TRUE(execute("COMMIT").ok());
  // Sorted by name, so the order read is not the insertion order; id breaks any tie.
  const std::string query = "SELECT id, payload FROM r ORDER BY name, id";
  // The same select answered whole, to compare the parts against.
  const Json whole =
      call(*service_, "select", {{"db", "sqlite:test.db"}, {"query", query}, {"jsonColumns", {"payload"}}}).value();
  auto in_parts = [&](const std::string& q) {
    return testing::call_text(
        *service_, "select", {{"db", "sqlite:test.db"}, {"query", q}, {"jsonColumns", {"payload"}}, {"inParts", true}});
  };
  auto next = [&](const std::string& id) {
    return testing::call_text(*service_, "select", {{"db", "sqlite:test.db"}, {"nextPart", id}});
  };

  Part part = part_of(in_parts(query));
  // About 3 MiB cannot fit one part, so the first answer carries an id.
  ASSERT_FALSE(part.next.empty());
  const std::string id = part.next;
  Json read = Json::array();
  int parts = 0;
  for (;;) {
    ++parts;
    ASSERT_FALSE(part.rows.empty());
    for (auto& row : part.rows) read.push_back(std::move(row));
    if (part.next.empty()) break;
    // Every part but the last repeats the same id.
    EXPECT_EQ(part.next, id);
    part = part_of(next(id));
  }
  // At least three parts.
  EXPECT_GE(parts, 3);
  EXPECT_EQ(read, whole);
  // Once the last part is read, the id is forgotten.
  EXPECT_EQ(next(id).error(), "no rows left to read for select " + id);

  // A select that fits one part, or has no rows, leaves nothing to read.
  Part small = part_of(in_parts("SELECT payload FROM r WHERE id < 2 ORDER BY id"));
  EXPECT_EQ(small.next, "");
  EXPECT_EQ(small.rows.size(), 2u);
  Part none = part_of(in_parts("SELECT payload FROM r WHERE id < 0"));
  EXPECT_EQ(none.next, "");
  EXPECT_EQ(none.rows, Json::array());
  // An id no pending select holds is refused with the same text.
  EXPECT_EQ(next(std::to_string(std::stoi(id) + 1)).error(),
            "no rows left to read for select " + std::to_string(std::stoi(id) + 1));
}

TEST_F(SqlServiceTest, ASelectInPartsKeepsItsPlaceAmongTheStatementsAndFailsAsAWhole) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE r(id INTEGER PRIMARY KEY, payload TEXT)").ok());
  ASSERT_TRUE(execute("BEGIN").ok());
  // 2000 rows of about 1 KiB each take more than one part.
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(execute("INSERT INTO r VALUES (?, ?)", {i, Json{{"note", std::string(1000, 'y')}}.dump()}).ok());
  ASSERT_TRUE(execute("COMMIT").ok());
  auto select_parts = [&] {
    return testing::start_call(*service_, "select",
                               {{"db", "sqlite:test.db"},
                                {"query", "SELECT payload FROM r ORDER BY id"},
                                {"jsonColumns", {"payload"}},
                                {"inParts", true}});
  };
  auto next = [&](const std::string& id) {
    return testing::call_text(*service_, "select", {{"db", "sqlite:test.db"}, {"nextPart", id}});
  };

  // Sent before the delete: every row, however late its parts are read.
  auto first = select_parts();
  // Had the parts been read from the table lazily, the ones read after this delete would hold only
  // 10 rows.
  ASSERT_TRUE(execute("DELETE FROM r WHERE id >= 10").ok());
  Part part = part_of(first.get_text());
  std::size_t rows = part.rows.size();
  while (!part.next.empty()) {
    part = part_of(next(part.next));
    rows += part.rows.size();
  }
  EXPECT_EQ(rows, 2000u);

  // A record that is not JSON near the end fails the read, after the first part went out.
  for (int i = 10; i < 2000; ++i)
    ASSERT_TRUE(execute("INSERT INTO r VALUES (?, ?)", {i, Json{{"note", std::string(1000, 'y')}}.dump()}).ok());
  // Row 1990 of 2000 is near the end, so its failure comes in a later part, not the first.
  ASSERT_TRUE(execute("UPDATE r SET payload = '{oops' WHERE id = 1990").ok());
  part = part_of(select_parts().get_text());
  ASSERT_FALSE(part.next.empty());
  // Reads on until an answer fails. The failure is given in place of a part, with the JSON column
  // error's text.
  Result<std::string> later = next(part.next);
  while (later.ok()) later = next(part_of(later).next);
  EXPECT_EQ(later.error(), "column payload holds a text that is not JSON");

  // Closing the connection lets go of the parts not read.
  part = part_of(select_parts().get_text());
  ASSERT_FALSE(part.next.empty());
  // After a close and a fresh load, the id from before the close is unknown.
  ASSERT_TRUE(call(*service_, "close", {{"db", "sqlite:test.db"}}).ok());
  open();
  EXPECT_EQ(next(part.next).error(), "no rows left to read for select " + part.next);
  // inParts must be a boolean and nextPart a string.
  EXPECT_EQ(call(*service_, "select", {{"db", "sqlite:test.db"}, {"query", "SELECT 1"}, {"inParts", "yes"}}).error(),
            "missing or invalid argument: inParts");
  EXPECT_EQ(call(*service_, "select", {{"db", "sqlite:test.db"}, {"nextPart", 5}}).error(),
            "missing or invalid argument: nextPart");
}

TEST_F(SqlServiceTest, BoundValuesAreStoredAsDataNeverAsSql) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)").ok());
  std::vector<std::string> hostile = {"Robert'); DROP TABLE notes;--", "\" OR 1=1 --", "it's", "?",
                                      "; DELETE FROM notes"};
  // Each text is bound as the insert's only value. Spliced into the SQL, the quotes and semicolons
  // in it would change the statement.
  for (const auto& text : hostile) ASSERT_TRUE(execute("INSERT INTO notes(body) VALUES (?)", {text}).ok());
  Json stored = rows("SELECT body FROM notes ORDER BY id");
  ASSERT_EQ(stored.size(), hostile.size());
  // Each stored body equals its input, and the table still exists.
  for (std::size_t i = 0; i < hostile.size(); ++i) EXPECT_EQ(stored[i]["body"], hostile[i]);
  // A quote in a bound value is matched literally.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM notes WHERE body = ?", {"it's"})[0]["n"], 1);
}

TEST_F(SqlServiceTest, FailuresAreSqlitesOwnText) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE parent(id INTEGER PRIMARY KEY)").ok());
  ASSERT_TRUE(
      execute("CREATE TABLE child(id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent(id))").ok());
  ASSERT_TRUE(execute("INSERT INTO parent(id) VALUES (1)").ok());

  struct Case {
    std::string query;
    Json values;
    std::string text;
  };
  // Each failure carries SQLite's own message, except three the service adds. They cover a value
  // count that does not match the placeholders, more than one statement, and an object as a value,
  // counted from 1.
  std::vector<Case> cases = {
      {"INSERT INTO child(parent_id) VALUES (?)", {99}, "FOREIGN KEY constraint failed"},
      {"INSERT INTO parent(id) VALUES (?)", {1}, "UNIQUE constraint failed: parent.id"},
      {"INSERT INTO child(parent_id) VALUES (?)", {nullptr}, "NOT NULL constraint failed: child.parent_id"},
      {"SELEC 1", Json::array(), "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", Json::array(), "no such table: missing"},
      {"SELECT ?", Json::array(), "the statement takes 1 values, 0 were given"},
      {"SELECT 1", {1}, "the statement takes 0 values, 1 were given"},
      {"INSERT INTO parent(id) VALUES (5); DELETE FROM parent", Json::array(), "a call runs exactly one statement"},
      {"SELECT ?", {{{"a", 1}}}, "value 1 is not text, a number or null"},
  };
  // Every case fails the same way through execute and through select.
  for (const auto& c : cases) {
    auto answer = execute(c.query, c.values);
    ASSERT_FALSE(answer.ok()) << c.query;
    EXPECT_EQ(answer.error(), c.text);
    auto read = select(c.query, c.values);
    ASSERT_FALSE(read.ok()) << c.query;
    EXPECT_EQ(read.error(), c.text);
  }
  // Still one parent: no case inserted a row, including the INSERT of id 5 that came before the
  // DELETE in the two-statement case.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM parent")[0]["n"], 1);
  // drop is no command of the service; the refusal gives its full plugin name.
  EXPECT_EQ(call(*service_, "drop", {{"db", "sqlite:test.db"}}).error(), "Command plugin:sql|drop not found");
}

// What the pages never need and a script in them must not reach: another
// file (ATTACH, VACUUM INTO), code (load_extension) or the way the file is
// kept (any PRAGMA but the service's own settings, each read or given its value).
TEST_F(SqlServiceTest, StatementsThatReachBeyondTheDatabaseAreRefusedWithWhatIsNotAllowed) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE t(x)").ok());
  // The path is outside the service's folder, so a file there would show a write beyond the
  // database.
  const std::string copy = (root_ / "copy.db").string();
  struct Case {
    std::string query;
    std::string text;
  };
  std::vector<Case> cases = {
      {"ATTACH DATABASE ':memory:' AS m", "ATTACH is not allowed"},
      {"attach '" + copy + "' as c", "ATTACH is not allowed"},
      {"DETACH DATABASE temp", "DETACH is not allowed"},
      {"VACUUM", "VACUUM is not allowed"},
      {"VACUUM main", "VACUUM is not allowed"},
      {"VACUUM INTO '" + copy + "'", "VACUUM is not allowed"},
      {"/* a comment first */ VACUUM main INTO '" + copy + "'", "VACUUM is not allowed"},
      {"SELECT load_extension('libm.so.6')", "load_extension is not allowed"},
      {"PRAGMA writable_schema = ON", "PRAGMA writable_schema is not allowed"},
      {"PRAGMA main.writable_schema = 1", "PRAGMA writable_schema is not allowed"},
      {"PRAGMA schema_version = 1", "PRAGMA schema_version is not allowed"},
      {"PRAGMA cell_size_check", "PRAGMA cell_size_check is not allowed"},
      {"PRAGMA no_such_pragma", "PRAGMA no_such_pragma is not allowed"},
      {"SELECT name FROM pragma_table_list", "PRAGMA table_list is not allowed"},
      {"PRAGMA synchronous = OFF", "PRAGMA synchronous = OFF is not allowed"},
      {"PRAGMA foreign_keys = 0", "PRAGMA foreign_keys = 0 is not allowed"},
      {"PRAGMA journal_mode = DELETE", "PRAGMA journal_mode = DELETE is not allowed"},
      {"PRAGMA busy_timeout = 0", "PRAGMA busy_timeout = 0 is not allowed"},
  };
  for (const auto& c : cases) {
    auto written = execute(c.query);
    ASSERT_FALSE(written.ok()) << c.query;
    EXPECT_EQ(written.error(), c.text);
    auto read = select(c.query);
    ASSERT_FALSE(read.ok()) << c.query;
    EXPECT_EQ(read.error(), c.text);
    // The next failure is SQLite's own again.
    EXPECT_EQ(execute("SELECT * FROM missing").error(), "no such table: missing");
  }
  // No VACUUM INTO wrote the copy.
  EXPECT_FALSE(fs::exists(copy));
  // The refused assignments left every setting as load made it.
  EXPECT_EQ(rows("PRAGMA synchronous")[0]["synchronous"], 2);
  EXPECT_EQ(rows("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
  EXPECT_EQ(rows("PRAGMA journal_mode")[0]["journal_mode"], "wal");
}

// A script once wrote a login script this way: a table named with shell
// lines, copied out by VACUUM INTO to a file the shell runs.
TEST_F(SqlServiceTest, NoStatementWritesAFileOutsideTheDatabase) {
  open();
  const fs::path target = root_ / ".xsessionrc";
  EXPECT_EQ(execute("ATTACH DATABASE ':memory:' AS m").error(), "ATTACH is not allowed");
  // With the ATTACH refused there is no schema m, so SQLite itself refuses the name.
  EXPECT_EQ(execute("CREATE TABLE m.\"\nxmessage owned\n\"(x)").error(), "unknown database m");
  // A table whose name holds newlines is allowed in main; only copying it out is refused.
  ASSERT_TRUE(execute("CREATE TABLE \"\nxmessage owned\n\"(x)").ok());
  EXPECT_EQ(execute("VACUUM INTO ?", {target.string()}).error(), "VACUUM is not allowed");
  EXPECT_EQ(execute("VACUUM m INTO ?", {target.string()}).error(), "unknown database m");
  EXPECT_FALSE(fs::exists(target));
  // The table exists exactly once.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_master WHERE name LIKE '%xmessage%'")[0]["n"], 1);
}

TEST_F(SqlServiceTest, AnotherProgramsDatabaseCannotBeAttached) {
  const fs::path other = root_ / "other.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(raw, "CREATE TABLE secrets(v); INSERT INTO secrets VALUES ('kept')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(raw);
  auto bytes = [&] {
    std::ifstream in(other, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();

  open();
  // Both a plain path and a read-only URI form are refused.
  for (const std::string& name : {other.string(), "file:" + other.string() + "?mode=ro"}) {
    EXPECT_EQ(execute("ATTACH DATABASE ? AS other", {name}).error(), "ATTACH is not allowed") << name;
    // The refused attach left no schema named other behind.
    EXPECT_EQ(select("SELECT v FROM other.secrets").error(), "no such table: other.secrets");
  }
  // The same bytes and no rollback journal: the other file was not written.
  EXPECT_EQ(bytes(), before);
  EXPECT_FALSE(fs::exists(other.string() + "-journal"));
}

// Defensive mode: what SQLite keeps for an index of its own may not be written
// by a statement. The service makes no such index; one made by another program
// before it is still kept as SQLite keeps it.
TEST_F(SqlServiceTest, AFullTextIndexsShadowTablesTakeNoDirectWrites) {
  fs::create_directories(folder_);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((folder_ / "test.db").c_str(), &raw), SQLITE_OK);
  // An fts4 table brings shadow tables with it, notes_content among them.
  ASSERT_EQ(sqlite3_exec(raw, "CREATE VIRTUAL TABLE notes USING fts4(body)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  open();
  // The refusal text is SQLite's. Writing through the virtual table itself still works and is
  // counted.
  EXPECT_EQ(execute("INSERT INTO notes_content VALUES (1, 'x')").error(), "table notes_content may not be modified");
  EXPECT_TRUE(execute("INSERT INTO notes (body) VALUES ('x')").ok());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM notes"), Json::parse(R"([{"n":1}])"));
}

// Everything the pages issue: schema, upserts, selects, transactions with
// their savepoints, the temporary guard table, and the service's own settings.
TEST_F(SqlServiceTest, WhatThePagesIssueStillRuns) {
  open();
  const std::vector<std::string> statements = {
      "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, name TEXT, updated_at TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS idx_items_name ON items(name)",
      "BEGIN",
      "CREATE TEMP TABLE IF NOT EXISTS cache_guard (x)",
      "INSERT INTO items (id, name, updated_at) VALUES (1, 'a', 'now'), (2, 'b', 'now') ON CONFLICT(id) DO UPDATE SET "
      "name = excluded.name WHERE NOT EXISTS (SELECT 1 FROM temp.cache_guard)",
      "DROP TABLE temp.cache_guard",
      "COMMIT",
      "BEGIN IMMEDIATE",
      "INSERT INTO items (id, name, updated_at) VALUES (3, 'c', 'now')",
      "ROLLBACK",
      "SAVEPOINT outer_step",
      "INSERT INTO items (id, name, updated_at) VALUES (4, 'd', 'now')",
      "SAVEPOINT inner_step",
      "INSERT INTO items (id, name, updated_at) VALUES (5, 'e', 'now')",
      "ROLLBACK TO inner_step",
      "RELEASE outer_step",
      // The ledger as the pages keep it: keys of their own, cascading lines, counters.
      "CREATE TABLE IF NOT EXISTS sales (id TEXT PRIMARY KEY, sync_status TEXT NOT NULL DEFAULT 'pending')",
      "CREATE TABLE IF NOT EXISTS sale_items (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT NOT NULL "
      "REFERENCES sales(id) ON DELETE CASCADE, quantity REAL NOT NULL DEFAULT 1)",
      "CREATE TABLE IF NOT EXISTS sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_id TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS auth_session (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL)",
      "INSERT INTO sales (id) VALUES ('sale-1')",
      "INSERT INTO sale_items (sale_id, quantity) VALUES ('sale-1', 2)",
      "INSERT INTO sync_queue (entity_id) VALUES ('sale-1')",
      "UPDATE sales SET sync_status = 'synced' WHERE id = 'sale-1'",
      "UPDATE sync_queue SET entity_id = entity_id WHERE entity_id = 'sale-1'",
      "CREATE INDEX IF NOT EXISTS idx_sale_items_sale_id ON sale_items (sale_id)",
      "INSERT INTO auth_session (token) VALUES ('t')",
      "DELETE FROM auth_session",
      "BEGIN",
      "CREATE TEMP TABLE catalogue_cache_guard (unused)",
      "DELETE FROM items",
      "DROP TABLE temp.catalogue_cache_guard",
      "ROLLBACK",
      "PRAGMA foreign_keys = ON",
      "PRAGMA synchronous = full",
      "PRAGMA journal_mode = 'wal'",
      "PRAGMA busy_timeout",
      "PRAGMA quick_check(1)",
  };
  for (const auto& statement : statements) {
    auto ran = execute(statement);
    EXPECT_TRUE(ran.ok()) << statement << ": " << ran.error();
  }
  // Rows 3 and 5 were rolled back; 1, 2 and 4 remain, ordered by their names a, b and d.
  EXPECT_EQ(rows("SELECT id FROM items ORDER BY name"), Json::parse(R"([{"id":1},{"id":2},{"id":4}])"));
  EXPECT_EQ(rows("PRAGMA quick_check"), Json::parse(R"([{"quick_check":"ok"}])"));
  // The functions and operators the tests read the file with.
  EXPECT_EQ(rows("SELECT count(*) AS n, max(id) AS top, min(id) AS low, sum(id) AS total, typeof(name) AS kind, "
                 "hex(name) AS h, length(name) AS l, CAST(id AS TEXT) AS t, coalesce(NULL, 1) AS c, "
                 "name LIKE 'A%' AS liked, name GLOB 'a*' AS globbed, json_extract('{\"a\":[5]}', '$.a[0]') AS j, "
                 "'{\"b\":7}' ->> '$.b' AS arrow, date('2024-05-01T10:00:00Z') AS d, upper(name) AS u "
                 "FROM items WHERE id = 1"),
            Json::parse(R"([{"n":1,"top":1,"low":1,"total":1,"kind":"text","h":"61","l":1,"t":"1","c":1,)"
                        R"("liked":1,"globbed":1,"j":5,"arrow":7,"d":"2024-05-01","u":"A"}])"));
  // A recursive CTE, an aggregate and a window function still run.
  EXPECT_EQ(rows("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 3) SELECT group_concat(x) AS "
                 "g, row_number() OVER () AS r FROM c"),
            Json::parse(R"([{"g":"1,2,3","r":1}])"));
  // One sale line: the rolled-back DELETE FROM items did not reach it.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sale_items"), Json::parse(R"([{"n":1}])"));
}

// A script that got into the page must not leave behind what acts on later
// statements (a trigger booking every sale twice, a view, a virtual table),
// change or drop what the pages made, or take a sale out of the ledger.
TEST_F(SqlServiceTest, NothingAStatementLeavesBehindOutlivesItOrTakesASaleAway) {
  open();
  for (const char* statement : {
           "CREATE TABLE sales (id TEXT PRIMARY KEY, payload TEXT NOT NULL)",
           "CREATE TABLE sale_items (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT NOT NULL REFERENCES sales(id) "
           "ON DELETE CASCADE)",
           "CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_id TEXT NOT NULL)",
           "CREATE INDEX idx_sale_items_sale_id ON sale_items (sale_id)",
           "INSERT INTO sales VALUES ('sale-1', 'p')",
           "INSERT INTO sale_items (sale_id) VALUES ('sale-1')",
           "INSERT INTO sync_queue (entity_id) VALUES ('sale-1')",
       })
    ASSERT_TRUE(execute(statement).ok()) << statement;
  struct Case {
    std::string query;
    std::string text;
  };
  // Refusals name the statement kind, and for a DELETE or a key UPDATE also the table or column.
  // The name is lower-cased and any schema prefix dropped, and a DELETE after a WITH clause is
  // caught the same way.
  const std::vector<Case> cases = {
      {"CREATE TRIGGER twice AFTER INSERT ON sales BEGIN INSERT INTO sales VALUES (NEW.id || '-copy', NEW.payload); "
       "END",
       "CREATE TRIGGER is not allowed"},
      {"CREATE TEMP TRIGGER twice AFTER INSERT ON sales BEGIN SELECT 1; END", "CREATE TEMP TRIGGER is not allowed"},
      {"create temporary trigger t BEFORE DELETE ON sync_queue BEGIN SELECT 1; END",
       "CREATE TEMP TRIGGER is not allowed"},
      {"CREATE VIEW v AS SELECT * FROM sales", "CREATE VIEW is not allowed"},
      {"CREATE TEMP VIEW v AS SELECT 1", "CREATE TEMP VIEW is not allowed"},
      {"CREATE VIRTUAL TABLE f USING fts4(body)", "CREATE VIRTUAL TABLE is not allowed"},
      {"CREATE VIRTUAL TABLE temp.f USING fts3(body, tokenize=simple)", "CREATE VIRTUAL TABLE is not allowed"},
      {"CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)", "CREATE VIRTUAL TABLE is not allowed"},
      {"ALTER TABLE sales RENAME TO sales_gone", "ALTER TABLE is not allowed"},
      {"ALTER TABLE sales ADD COLUMN extra TEXT", "ALTER TABLE is not allowed"},
      {"DROP TABLE sales", "DROP TABLE is not allowed"},
      {"DROP TABLE main.sync_queue", "DROP TABLE is not allowed"},
      {"DROP INDEX idx_sale_items_sale_id", "DROP INDEX is not allowed"},
      {"DELETE FROM sales", "DELETE FROM sales is not allowed"},
      {"DELETE FROM main.sales WHERE id = 'sale-1'", "DELETE FROM sales is not allowed"},
      {"delete from SALE_ITEMS", "DELETE FROM sale_items is not allowed"},
      {"DELETE FROM sync_queue WHERE id > 0", "DELETE FROM sync_queue is not allowed"},
      {"WITH gone AS (SELECT 1) DELETE FROM sync_queue", "DELETE FROM sync_queue is not allowed"},
      // Replacing a sale would delete its lines on the way; a key moved onto another's deletes that row.
      {"INSERT OR REPLACE INTO sales VALUES ('sale-1', 'q')", "DELETE FROM sale_items is not allowed"},
      {"UPDATE OR REPLACE sync_queue SET id = 1 WHERE id = 2", "UPDATE of sync_queue.id is not allowed"},
      {"UPDATE OR REPLACE sync_queue SET rowid = 1 WHERE id = 2", "UPDATE of sync_queue.ROWID is not allowed"},
      {"UPDATE sales SET id = 'sale-9'", "UPDATE of sales.id is not allowed"},
      // A temporary table of that name would take the pages' later writes and lose them at the next start.
      {"CREATE TEMP TABLE sales (id TEXT PRIMARY KEY, payload TEXT NOT NULL)",
       "CREATE TEMP TABLE sales is not allowed"},
      {"ANALYZE", "ANALYZE is not allowed"},
      {"REINDEX", "REINDEX is not allowed"},
      {"REINDEX idx_sale_items_sale_id", "REINDEX is not allowed"},
  };
  // Every case is refused alike through execute and through select.
  for (const auto& c : cases) {
    auto written = execute(c.query);
    ASSERT_FALSE(written.ok()) << c.query;
    EXPECT_EQ(written.error(), c.text) << c.query;
    auto read = select(c.query);
    ASSERT_FALSE(read.ok()) << c.query;
    EXPECT_EQ(read.error(), c.text) << c.query;
  }
  EXPECT_EQ(execute("SELECT * FROM missing").error(), "no such table: missing");
  // No trigger or view was made, nor any virtual table or shadow table named after f or r, and the
  // temporary schema is empty.
  EXPECT_EQ(rows("SELECT type, name FROM sqlite_master WHERE type NOT IN ('table', 'index') OR name LIKE 'f%' OR "
                 "name LIKE 'r%' UNION ALL SELECT type, name FROM sqlite_temp_master"),
            Json::array());
  // One sale, one line and one queued entry, as inserted before the refusals.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM sales) AS sales, (SELECT count(*) FROM sale_items) AS lines, "
                 "(SELECT count(*) FROM sync_queue) AS queued"),
            Json::parse(R"([{"sales":1,"lines":1,"queued":1}])"));
  // An ordinary insert into the same table still works.
  ASSERT_TRUE(execute("INSERT INTO sales VALUES ('sale-2', 'p')").ok());
  EXPECT_EQ(rows("SELECT id FROM sales ORDER BY id"), Json::parse(R"([{"id":"sale-1"},{"id":"sale-2"}])"));
}

// fts3_tokenizer answers a pointer into SQLite's own memory and, given one,
// makes the next full-text table call through it. Only functions that compute
// on their arguments run; any other name SQLite knows is refused by name.
TEST_F(SqlServiceTest, NoFunctionHandsOutNativeMemoryOrReachesBeyondItsArguments) {
  open();
  struct Case {
    std::string query;
    Json values;
    std::string text;
  };
  // A function SQLite knows but the service does not allow is refused by name, whatever its case
  // and however it is reached (bound arguments, a CTE). A name SQLite does not know gets SQLite's
  // own error.
  const std::vector<Case> cases = {
      {"SELECT fts3_tokenizer('simple')", Json::array(), "fts3_tokenizer is not allowed"},
      {"SELECT hex(FTS3_TOKENIZER('simple')) AS p", Json::array(), "fts3_tokenizer is not allowed"},
      {"SELECT fts3_tokenizer(?)", {"porter"}, "fts3_tokenizer is not allowed"},
      {"SELECT fts3_tokenizer('mine', x'4141414141414141')", Json::array(), "fts3_tokenizer is not allowed"},
      {"SELECT fts3_tokenizer(?, ?)", {"mine", "AAAAAAAA"}, "fts3_tokenizer is not allowed"},
      {"WITH t(p) AS (SELECT fts3_tokenizer('simple')) SELECT p FROM t", Json::array(),
       "fts3_tokenizer is not allowed"},
      {"SELECT load_extension('libm.so.6')", Json::array(), "load_extension is not allowed"},
      {"SELECT sqlite_compileoption_get(0)", Json::array(), "sqlite_compileoption_get is not allowed"},
      {"SELECT sqlite_compileoption_used('ENABLE_FTS3')", Json::array(), "sqlite_compileoption_used is not allowed"},
      {"SELECT sqlite_version()", Json::array(), "sqlite_version is not allowed"},
      {"SELECT sqlite_log(1, 'x')", Json::array(), "sqlite_log is not allowed"},
      {"SELECT rtreenode(2, x'00')", Json::array(), "rtreenode is not allowed"},
      {"SELECT snippet(1)", Json::array(), "snippet is not allowed"},
      {"SELECT fts5_source_id()", Json::array(), "fts5_source_id is not allowed"},
      {"SELECT last_insert_rowid()", Json::array(), "last_insert_rowid is not allowed"},
      {"SELECT no_such_function(1)", Json::array(), "no such function: no_such_function"},
  };
  for (const auto& c : cases) {
    auto written = execute(c.query, c.values);
    ASSERT_FALSE(written.ok()) << c.query;
    EXPECT_EQ(written.error(), c.text) << c.query;
    auto read = select(c.query, c.values);
    ASSERT_FALSE(read.ok()) << c.query;
    EXPECT_EQ(read.error(), c.text) << c.query;
  }
  // The built-in tokenizer is as it was, and no table can be made to call through another.
  EXPECT_EQ(execute("CREATE VIRTUAL TABLE t USING fts3(c, tokenize=mine)").error(),
            "CREATE VIRTUAL TABLE is not allowed");
  // Functions that compute only on their arguments still run; round answers a real.
  EXPECT_EQ(rows("SELECT abs(-2) AS a, round(2.5) AS r, substr('abc', 2) AS s, length(zeroblob(3)) AS z"),
            Json::parse(R"([{"a":2,"r":3.0,"s":"bc","z":3}])"));
}

// A value is at most 64 MiB, and an answer at most 256 MiB of JSON: a larger
// one fails before it is built whole, read whole or in parts, and the next
// statement is answered as before.
TEST_F(SqlServiceTest, NoValueOrAnswerIsLargerThanTheProgramCanHold) {
  open();
  // 1 << 20 is 1,048,576 bytes.
  constexpr long long kMiB = 1 << 20;
  // 400,000,000 bytes is far above 64 MiB, which is 67,108,864 bytes.
  EXPECT_EQ(select("SELECT zeroblob(400000000) AS b").error(), "string or blob too big");
  // One byte over 64 MiB is refused.
  EXPECT_EQ(select("SELECT length(randomblob(?)) AS n", {64 * kMiB + 1}).error(), "string or blob too big");
  // Exactly 64 MiB, 67,108,864 bytes, is still allowed.
  EXPECT_EQ(rows("SELECT length(zeroblob(?)) AS n", {64 * kMiB}), Json::parse(R"([{"n":67108864}])"));
  // A bound text one byte over the limit is refused too, through execute.
  EXPECT_EQ(execute("SELECT length(?)", {std::string(64 * kMiB + 1, 'x')}).error(), "string or blob too big");

  // Five texts of 60 MiB: the fifth would take the answer past 256 MiB.
  const std::string five =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 5) SELECT hex(zeroblob(?)) AS t FROM c";
  // hex writes two characters per byte, so 30 MiB of zeros give each row 60 MiB of text. Four rows
  // are 240 MiB and a fifth makes 300.
  const Json sixty = {30 * kMiB};
  EXPECT_EQ(select(five, sixty).error(), "the answer is larger than 256 MiB");

  // In parts, read or not: the parts of one select count together.
  auto first = testing::call_text(*service_, "select",
                                  {{"db", "sqlite:test.db"}, {"query", five}, {"values", sixty}, {"inParts", true}});
  ASSERT_TRUE(first.ok()) << first.error();
  // The id is the text before the first newline.
  const std::string id = first.value().substr(0, first.value().find('\n'));
  ASSERT_FALSE(id.empty());
  Result<std::string> later = first;
  int parts = 0;
  // Reads until an answer fails, giving up after ten. The limit must be hit by the fifth answer at
  // the latest.
  while (later.ok() && ++parts < 10)
    later = testing::call_text(*service_, "select", {{"db", "sqlite:test.db"}, {"nextPart", id}});
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "the answer is larger than 256 MiB");
  EXPECT_LE(parts, 5);

  // The connection still answers normally after the refusal.
  EXPECT_EQ(rows("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlServiceTest, RowsAffectedCountsOnlyThisStatement) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(execute("INSERT INTO t VALUES (1), (2), (3)").ok());
  // x > 1 matches the rows holding 2 and 3.
  EXPECT_EQ(execute("UPDATE t SET x = x + 1 WHERE x > ?", {1}).value()["rowsAffected"], 2);
  // A CREATE INDEX changes no rows, so the count is 0, not the 2 left from the update.
  EXPECT_EQ(execute("CREATE INDEX t_x ON t(x)").value()["rowsAffected"], 0);
  // t has no unique key, so nothing conflicts and the row is inserted.
  EXPECT_EQ(execute("INSERT INTO t VALUES (9) ON CONFLICT DO NOTHING").value()["rowsAffected"], 1);
}

TEST_F(SqlServiceTest, StatementsOfOneConnectionRunInArrivalOrder) {
  open();
  open("sqlite:other.db");
  ASSERT_TRUE(execute("CREATE TABLE seq(n INTEGER)").ok());
  ASSERT_TRUE(execute("CREATE TABLE seq(n INTEGER)", Json::array(), "sqlite:other.db").ok());
  constexpr int kCount = 500;
  std::vector<testing::PendingAnswer> pending;
  // 1000 calls alternating between two connections, all started before any answer is awaited.
  for (int i = 0; i < kCount; ++i) {
    // Interleaved with another connection's work, none of it awaited.
    pending.push_back(start_call(*service_, "execute",
                                 {{"db", "sqlite:test.db"}, {"query", "INSERT INTO seq VALUES (?)"}, {"values", {i}}}));
    pending.push_back(start_call(
        *service_, "execute", {{"db", "sqlite:other.db"}, {"query", "INSERT INTO seq VALUES (?)"}, {"values", {i}}}));
  }
  auto count = start_call(*service_, "select", {{"db", "sqlite:test.db"}, {"query", "SELECT count(*) AS n FROM seq"}});
  for (auto& p : pending) ASSERT_TRUE(p.get().ok());
  EXPECT_EQ(count.get().value()[0]["n"], kCount);  // queued after every insert, so it saw them all
  Json order = rows("SELECT n FROM seq ORDER BY rowid");
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kCount));
  // rowid order equals the order the calls were started.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i]["n"], i);
}

TEST_F(SqlServiceTest, DestroyingTheServiceFinishesAcceptedStatements) {
  open();
  ASSERT_TRUE(execute("CREATE TABLE t(n)").ok());
  std::vector<testing::PendingAnswer> pending;
  for (int i = 0; i < 200; ++i)
    pending.push_back(start_call(*service_, "execute",
                                 {{"db", "sqlite:test.db"}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {i}}}));
  // Destroyed with up to 200 inserts still queued.
  service_.reset();
  // Each pending answer still arrives as a success.
  for (auto& p : pending) EXPECT_TRUE(p.get().ok());

  // Read back with plain SQLite after the service is gone: all 200 rows must be there.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((folder_ / "test.db").c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 200);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

#ifndef _WIN32
// Everything a failed open could change in the folder: each entry's kind,
// mode and bytes as a hash (the -shm index only by its presence: SQLite rebuilds it from
// the -wal whenever it reads one).
std::map<std::string, std::string> folder_state(const fs::path& folder) {
  // A later map compares equal only if no entry was added, removed, retyped, re-moded or
  // rewritten.
  std::map<std::string, std::string> state;
  // The folder's own mode is kept under the key ".".
  state["."] = std::to_string(static_cast<int>(fs::status(folder).permissions()));
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    std::string& described = state[name];
    // symlink_status describes a link as a link, not by the file it points to.
    described = std::to_string(static_cast<int>(entry.symlink_status().type())) + " " +
                std::to_string(static_cast<int>(entry.symlink_status().permissions()));
    if (entry.is_regular_file() && !name.ends_with("-shm")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      described += " " + std::to_string(bytes.str().size()) + " bytes, hash " +
                   std::to_string(std::hash<std::string>{}(bytes.str()));
    }
  }
  return state;
}

// Writes size seeded pseudo-random bytes at offset, in place. Opening with in and out keeps the
// file's length, and the same seed gives the same bytes each run.
void overwrite(const fs::path& file, std::size_t offset, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string noise(size, '\0');
  for (auto& byte : noise) byte = static_cast<char>(random());
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

constexpr std::size_t kPage = 4096;

// A ledger of some 60 pages, closed cleanly (no -wal left), readable by others as an older start left it.
void write_ledger(const fs::path& folder) {
  // The ledger is written through the service itself, so the file has the layout a real start
  // leaves.
  auto service = make_sql_service(folder);
  const Json db = "sqlite:velmora_pos.db";
  auto run = [&](const std::string& query, Json values = Json::array()) {
    auto answer = call(*service, "execute", {{"db", db}, {"query", query}, {"values", std::move(values)}});
    ASSERT_TRUE(answer.ok()) << answer.error();
  };
  ASSERT_TRUE(call(*service, "load", {{"db", db}}).ok());
  run("CREATE TABLE sales(id TEXT PRIMARY KEY, payload TEXT NOT NULL)");
  for (int i = 0; i < 400; ++i)
    run("INSERT INTO sales VALUES (?, ?)", {"sale-" + std::to_string(i), std::string(500, 'x')});
  service.reset();
  // 0750 for the folder and 0640 for the file, wider than the service sets.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::permissions(folder / "velmora_pos.db", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// One way to damage the ledger, and the text its load's error must start with.
struct Damage {
  const char* name;
  std::function<void(const fs::path& file)> apply;
  const char* refusal;
};

// A file that does not open as a sound database is refused at the load, and
// neither that load nor the next one changes anything in the folder: no byte,
// no mode, no companion file, and no new database in its place.
TEST_F(SqlServiceTest, AFileThatIsNoSoundDatabaseIsRefusedAndLeftAsItWas) {
  const std::vector<Damage> damages = {
      {"cut in half", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); },
       "database disk image is malformed"},
      {"a random header", [](const fs::path& f) { overwrite(f, 0, 100, 1); }, "file is not a database"},
      // Pages of the table only: the schema still reads, only a check of every page finds them.
      {"random pages",
       [](const fs::path& f) {
         // Pages 20, 35 and 50 start at bytes 81,920, 143,360 and 204,800, all inside a file of
         // more than 55 pages.
         for (std::size_t page : {20, 35, 50}) overwrite(f, page * kPage, kPage, 2);
       },
       "database disk image is malformed: "},
      {"a directory in its place",
       [](const fs::path& f) {
         // The database path becomes a directory holding a file, which must survive untouched.
         fs::remove(f);
         fs::create_directory(f);
         std::ofstream(f / "inside") << "kept";
       },
       "unable to open database file "},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    const fs::path folder = root_ / damage.name;
    write_ledger(folder);
    // More than 55 pages, so the damage at page 50 lands inside the file.
    ASSERT_GT(fs::file_size(folder / "velmora_pos.db"), 55 * kPage);
    damage.apply(folder / "velmora_pos.db");
    // Taken after the damage: each load must leave exactly this state.
    const auto before = folder_state(folder);

    auto service = make_sql_service(folder);
    // A second load must be refused the same way and change nothing either.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto answer = call(*service, "load", {{"db", "sqlite:velmora_pos.db"}});
      ASSERT_FALSE(answer.ok());
      // rfind at position 0 is a prefix test: the error must start with the expected text.
      EXPECT_EQ(answer.error().rfind(damage.refusal, 0), 0u) << answer.error();
      EXPECT_EQ(folder_state(folder), before);
    }
    // A refused load does not register the connection.
    EXPECT_EQ(call(*service, "execute", {{"db", "sqlite:velmora_pos.db"}, {"query", "SELECT 1"}}).error(),
              "database sqlite:velmora_pos.db not loaded");
    service.reset();
    // Destroying the service afterwards changes nothing in the folder.
    EXPECT_EQ(folder_state(folder), before);
  }
}

// After a crash the -wal holds what the file has not taken in yet. If the file
// is damaged, closing the refused connection must not copy the -wal into it.
TEST_F(SqlServiceTest, ADamagedFileAndTheWalBesideItStayAsTheyWere) {
  write_ledger(folder_);
  const fs::path file = folder_ / "velmora_pos.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // The flag stops this close from checkpointing, so the new table lives only in the -wal, as
  // after a crash.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE settings(key TEXT); INSERT INTO settings VALUES ('after the crash')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  ASSERT_GT(fs::file_size(folder_ / "velmora_pos.db-wal"), 0u);
  // Page 30 is damaged after the -wal was written.
  overwrite(file, 30 * kPage, kPage, 3);
  const auto before = folder_state(folder_);

  auto answer = call(*service_, "load", {{"db", "sqlite:velmora_pos.db"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("database disk image is malformed", 0), 0u) << answer.error();
  service_.reset();
  // The state compared covers the -wal's bytes too, so any checkpoint on close would show.
  EXPECT_EQ(folder_state(folder_), before);
}

// A sound file left readable by others opens, and only then is it narrowed.
TEST_F(SqlServiceTest, ASoundLedgerOpensAsBeforeAndIsNarrowedOnlyThen) {
  write_ledger(folder_);
  open("sqlite:velmora_pos.db");
  auto count = select("SELECT count(*) AS n FROM sales", Json::array(), "sqlite:velmora_pos.db");
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(count.value()[0]["n"], 400);
  // Narrowed only after the open succeeded: the folder from 0750 to 0700 and the file from 0640 to
  // 0600.
  EXPECT_EQ(mode_of(folder_), fs::perms::owner_all);
  EXPECT_EQ(mode_of(folder_ / "velmora_pos.db"), fs::perms::owner_read | fs::perms::owner_write);
}

// Rows of `probe` as another process reads them, through its own SQLite.
int probe_rows_seen_elsewhere(const fs::path& file) {
  // Runs Python's sqlite3 module as a separate process on the file. Gives -1 if the pipe cannot be
  // opened or no number is read back.
  std::string command =
      "python3 -c \"import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
      "print(c.execute('SELECT count(*) FROM probe').fetchone()[0]); c.close()\" '" +
      file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int rows = -1;
  if (std::fscanf(pipe, "%d", &rows) != 1) rows = -1;
  pclose(pipe);
  return rows;
}

// Narrowing the files opens and closes descriptors of them; done while the
// service's connection was open, that dropped SQLite's POSIX locks, and the
// next reader took the WAL for unused, checkpointed it and removed it: writes
// after that went to a file no one else could see.
TEST_F(SqlServiceTest, AnotherReaderOfTheLedgerSeesEveryLaterWrite) {
  write_ledger(folder_);
  open("sqlite:velmora_pos.db");
  const std::string db = "sqlite:velmora_pos.db";
  ASSERT_TRUE(execute("CREATE TABLE probe (n INTEGER)", Json::array(), db).ok());
  ASSERT_TRUE(execute("INSERT INTO probe VALUES (1)", Json::array(), db).ok());
  // Read by another process after the first insert and again after the second; both writes must be
  // visible to it.
  EXPECT_EQ(probe_rows_seen_elsewhere(folder_ / "velmora_pos.db"), 1);
  ASSERT_TRUE(execute("INSERT INTO probe VALUES (2)", Json::array(), db).ok());
  EXPECT_EQ(probe_rows_seen_elsewhere(folder_ / "velmora_pos.db"), 2);
}
#endif

TEST_F(SqlServiceTest, AFolderThatCannotBeCreatedFailsTheLoadAndALaterLoadRetries) {
  fs::create_directories(root_ / "config");
  { std::ofstream(folder_.string()) << "a file where the folder should be"; }
  auto answer = call(*service_, "load", {{"db", "sqlite:test.db"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("unable to create the folder"), std::string::npos);
  // The failed load registered nothing.
  EXPECT_EQ(execute("SELECT 1").error(), "database sqlite:test.db not loaded");
  fs::remove(folder_);
  // With the file gone the same load succeeds: the earlier failure is not remembered.
  open();
  EXPECT_TRUE(execute("SELECT 1").ok());
}

}  // namespace
}  // namespace velmora
