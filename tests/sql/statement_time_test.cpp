// The SQL service's bounds in time: a statement that runs too long is stopped
// and the ones behind it run; at the service's end the queue is written until
// the end comes, and a statement without end never holds the end back.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "shell/sql/sql_service.h"
#include "support/service_call.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::PendingAnswer;
using testing::start_call;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
const Json kDb = "sqlite:test.db";

class StatementTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-sql-time-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    service_.reset();
    fs::remove_all(root_);
  }

  void start(SqlTimeLimits limits) {
    service_ = make_sql_service(root_, limits);
    ASSERT_TRUE(call(*service_, "load", {{"db", kDb}}).ok());
    ASSERT_TRUE(run("CREATE TABLE t(n INTEGER)").get().ok());
  }
  PendingAnswer run(const std::string& query, Json values = Json::array(), const char* command = "execute",
                    Json more = Json::object()) {
    Json args = {{"db", kDb}, {"query", query}, {"values", std::move(values)}};
    args.update(more);
    return start_call(*service_, command, std::move(args));
  }

  // What the file holds once no connection of the service is open.
  std::vector<int> stored() {
    std::vector<int> found;
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2((root_ / "test.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, "SELECT n FROM t ORDER BY rowid", -1, &stmt, nullptr), SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) found.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    return found;
  }

  fs::path root_;
  std::unique_ptr<Service> service_;
};

struct Endless {
  const char* name;
  const char* command;
  const char* query;
  Json more;
};

TEST_F(StatementTimeTest, AStatementPastTheTimeLimitIsStoppedAndTheOnesQueuedBehindItRun) {
  start({.statement = 300ms});
  const std::vector<Endless> cases = {
      {"an endless select", "select", kEndless, Json::object()},
      {"an endless select read in parts", "select", kEndless, {{"inParts", true}}},
      {"an endless write", "execute",
       "INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c WHERE x < 0",
       Json::object()},
  };
  for (const auto& endless : cases) {
    SCOPED_TRACE(endless.name);
    const auto sent = Clock::now();
    auto stopped = run(endless.query, Json::array(), endless.command, endless.more);
    // Sent behind it without waiting, as the page does.
    auto behind = run("INSERT INTO t VALUES (?)", {7});
    auto count = run("SELECT count(*) AS n FROM t", Json::array(), "select");
    auto answer = stopped.get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "the statement ran longer than 300 ms and was stopped");
    EXPECT_GE(Clock::now() - sent, 300ms);
    EXPECT_TRUE(behind.get().ok());
    ASSERT_TRUE(count.get().ok());
    ASSERT_TRUE(run("DELETE FROM t").get().ok());
  }
}

TEST_F(StatementTimeTest, AWriteStoppedInsideATransactionTakesTheTransactionBackWithIt) {
  start({.statement = 300ms});
  ASSERT_TRUE(run("INSERT INTO t VALUES (1)").get().ok());
  ASSERT_TRUE(run("BEGIN").get().ok());
  ASSERT_TRUE(run("INSERT INTO t VALUES (2)").get().ok());
  auto stopped =
      run("INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
          "SELECT x FROM c WHERE x < 0");
  EXPECT_EQ(stopped.get().error(), "the statement ran longer than 300 ms and was stopped");
  // SQLite has rolled the transaction back: nothing is left to commit.
  EXPECT_EQ(run("COMMIT").get().error(), "cannot commit - no transaction is active");
  auto left = run("SELECT n FROM t", Json::array(), "select").get();
  ASSERT_TRUE(left.ok()) << left.error();
  EXPECT_EQ(left.value(), Json::parse(R"([{"n":1}])"));
}

// The service ends (the window has closed) while the page's queue holds
// writes, an open transaction and a statement without end, with more writes
// behind it.
TEST_F(StatementTimeTest, AtTheEndTheQueueIsWrittenUntilTheEndComesAndNothingRunsPastIt) {
  start({.statement = 30s, .ending = 500ms});
  std::vector<PendingAnswer> written;
  for (int i = 0; i < 200; ++i) written.push_back(run("INSERT INTO t VALUES (?)", {i}));
  // Past the close the commits go to the log without waiting for the disk each; the guard stays.
  auto synchronous = run("PRAGMA synchronous", Json::array(), "select");
  auto refused = run("PRAGMA synchronous = OFF");
  auto begin = run("BEGIN");
  auto uncommitted = run("INSERT INTO t VALUES (?)", {-1});
  auto endless = run(kEndless, Json::array(), "select");
  std::vector<PendingAnswer> behind;
  for (int i = 0; i < 50; ++i) behind.push_back(run("INSERT INTO t VALUES (?)", {1000 + i}));

  const auto ending = Clock::now();
  auto ended = std::async(std::launch::async, [this] { service_.reset(); });
  // The bound is the behaviour: the end comes 500 ms after the service's end began.
  ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the service did not end";
  EXPECT_GE(Clock::now() - ending, 500ms);

  for (auto& answer : written) EXPECT_TRUE(answer.get().ok());
  EXPECT_EQ(synchronous.get().value(), Json::parse(R"([{"synchronous":1}])"));
  const std::string refusal = refused.get().error();
  EXPECT_NE(refusal.find("is not allowed"), std::string::npos) << refusal;
  EXPECT_TRUE(begin.get().ok());
  EXPECT_TRUE(uncommitted.get().ok());
  EXPECT_EQ(endless.get().error(), "the program is ending: the statement was stopped");
  for (auto& answer : behind) EXPECT_EQ(answer.get().error(), "the program is ending: the statement was not run");

  // What was committed stays; the transaction the end cut short is not in the file.
  const std::vector<int> found = stored();
  ASSERT_EQ(found.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(found[i], i);
}

// A statement without end running at the close holds the queue behind it for
// a moment only: the writes the page queued behind it are still written.
TEST_F(StatementTimeTest, AtTheEndAStatementWithoutEndGivesWayToTheWritesQueuedBehindIt) {
  start({.statement = 30s, .ending = 3s, .ending_statement = 200ms});
  auto endless = run(kEndless, Json::array(), "select");
  std::vector<PendingAnswer> behind;
  for (int i = 0; i < 20; ++i) behind.push_back(run("INSERT INTO t VALUES (?)", {i}));
  auto ended = std::async(std::launch::async, [this] { service_.reset(); });
  ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the service did not end";
  EXPECT_EQ(endless.get().error(), "the program is ending: the statement was stopped");
  for (auto& answer : behind) EXPECT_TRUE(answer.get().ok());
  EXPECT_EQ(stored().size(), 20u);
}

TEST_F(StatementTimeTest, AConnectionClosedButStillRunningIsStoppedAtTheEndToo) {
  start({.statement = 30s, .ending = 200ms});
  auto endless = run(kEndless, Json::array(), "select");
  auto closed = start_call(*service_, "close", {{"db", kDb}});
  auto ended = std::async(std::launch::async, [this] { service_.reset(); });
  ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the service did not end";
  EXPECT_EQ(endless.get().error(), "the program is ending: the statement was stopped");
  EXPECT_TRUE(closed.get().ok());
}

}  // namespace
}  // namespace velmora
