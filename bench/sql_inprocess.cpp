// In-process half of the SQL benchmarks: upserts of catalogue-like rows
// straight on SQLite with the service's settings. Prints medians.
//
//   bench_sql_inprocess [--count N] [--dir FOLDER]
//     one autocommit statement per row, on SQLite and through the SQL service
//     itself (without the page bridge)
//   bench_sql_inprocess --transaction [--count N] [--rows-per-statement K] [--runs R] [--dir FOLDER]
//     the whole list in one transaction with the products table's indexes, K
//     rows a statement, as the catalogue cache writes it; R runs, each into an
//     empty table (first caching) and again over the rows (refresh)
//   bench_sql_inprocess --read [--count N] [--runs R] [--dir FOLDER]
//     the whole stored catalogue read back as the page reads it (payloads
//     ordered by name): the select itself and its answer's JSON text, with
//     the heap in use and held by the allocator after each
//   bench_sql_inprocess --steps [--count N] [--runs R] [--dir FOLDER]
//     a statement of nothing but steps (counting to N thousand), on a
//     connection of the service, whose clock is looked at every few thousand
//     steps, and on a bare SQLite connection without that look: what the time
//     limit costs at worst
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "shell/call_message.h"
#include "shell/sql/sql_service.h"
#include "shell/sql/sqlite_database.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The table is made only if absent, so running this on a file that already holds products leaves
// their rows and columns as they are.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY, name TEXT, code TEXT, barcode TEXT, price REAL, "
    "category_id INTEGER, payload TEXT NOT NULL, updated_at TEXT NOT NULL)";
// Eight placeholders, in the same order as the values product_values returns. An id already stored
// has its other columns overwritten rather than failing, so a second pass over the same ids
// updates those rows.
constexpr const char* kUpsert =
    "INSERT INTO products (id, name, code, barcode, price, category_id, payload, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, code = excluded.code, "
    "barcode = excluded.barcode, price = excluded.price, category_id = excluded.category_id, "
    "payload = excluded.payload, updated_at = excluded.updated_at";

// Builds one row's eight bound values. The name and the unit are non-ASCII text, so every row and
// payload carries multi-byte UTF-8, and every field changes with `i`.
velmora::Json product_values(int i) {
  std::string name = "منتج رقم " + std::to_string(i);
  std::string code = "P" + std::to_string(100000 + i);
  // The base is too large for an int, hence the long long literal; i=7 gives 6281000000007.
  std::string barcode = std::to_string(6281000000000LL + i);
  // Prices cycle every 200 rows in steps of 0.25: i=3 gives 5.75, and so does i=203. The category
  // cycles 1..12, so i=3 gives 4.
  double price = 5.0 + (i % 200) * 0.25;
  int category = 1 + i % 12;
  // The payload holds price as std::to_string text (5.75 becomes "5.750000"), while the price
  // column binds the number itself.
  velmora::Json payload = {{"id", i},
                           {"name", name},
                           {"code", code},
                           {"barcode", barcode},
                           {"price", std::to_string(price)},
                           {"category_id", category},
                           {"unit", {{"id", 1}, {"unit_name", "حبة"}}},
                           {"image", {"p" + std::to_string(i) + ".png"}},
                           {"warehouses", {{{"warehouse_id", 1}, {"qty", i % 40}}, {{"warehouse_id", 2}, {"qty", 3}}}}};
  // A JSON array in kUpsert's column order; the timestamp is the same for every row.
  return {i, name, code, barcode, price, category, payload.dump(), "2024-05-01T10:00:00.000Z"};
}

// The catalogue cache's upsert for `rows` rows; the guard table exists only
// inside the transaction.
std::string multi_row_upsert(int rows) {
  // One group of eight placeholders per row: rows=3 gives 24, and a statement binds rows*8 values,
  // which must stay within SQLite's limit on parameters.
  std::string text = "INSERT INTO products (id, name, code, barcode, price, category_id, payload, updated_at) VALUES ";
  for (int r = 0; r < rows; ++r) text += r == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?)";
  text +=
      " ON CONFLICT(id) DO UPDATE SET name = excluded.name, code = excluded.code, barcode = excluded.barcode, "
      "price = excluded.price, category_id = excluded.category_id, payload = excluded.payload, "
      "updated_at = excluded.updated_at WHERE NOT EXISTS (SELECT 1 FROM temp.catalogue_cache_guard)";
  return text;
}

// Every upsert also maintains these four indexes, so transaction mode's times include their
// upkeep.
constexpr const char* kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_products_name ON products (name)",
    "CREATE INDEX IF NOT EXISTS idx_products_code ON products (code)",
    "CREATE INDEX IF NOT EXISTS idx_products_barcode ON products (barcode)",
    "CREATE INDEX IF NOT EXISTS idx_products_category_id ON products (category_id)",
};

// The median time of one statement, and the seconds the whole loop took, including building the
// values.
struct Figures {
  double median_us;
  double total_s;
};

// Sorts the caller's vector in place; size/2 takes the upper middle, so 4 samples give element 2.
// main keeps count at 1 or more, so samples is never empty here.
Figures summarise(std::vector<double>& samples_us, Clock::duration total) {
  std::sort(samples_us.begin(), samples_us.end());
  return {samples_us[samples_us.size() / 2], std::chrono::duration<double>(total).count()};
}

// Opens through SqliteDatabase, so the connection gets the service's settings. Only the execute
// call sits between t0 and t1; building the values falls inside the total alone.
Figures run_direct(const fs::path& file, int count) {
  auto db = velmora::SqliteDatabase::open(file);
  if (!db) throw std::runtime_error(db.error());
  if (auto r = db->execute(kSchema, velmora::Json::array()); !r) throw std::runtime_error(r.error());
  std::vector<double> samples;
  samples.reserve(count);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    velmora::Json values = product_values(i);
    auto t0 = Clock::now();
    auto r = db->execute(kUpsert, values);
    auto t1 = Clock::now();
    if (!r) throw std::runtime_error(r.error());
    samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return summarise(samples, Clock::now() - start);
}

// Hands one command to the service and blocks on the future until the Reply is invoked, possibly
// from another thread. The promise is captured by reference, which holds because this function
// does not return before future.get().
velmora::Result<velmora::Json> call(velmora::Service& service, const std::string& command, velmora::Json args) {
  std::promise<velmora::Result<velmora::Json>> promise;
  auto future = promise.get_future();
  velmora::Reply reply([&promise](velmora::Result<velmora::Json> r) { promise.set_value(std::move(r)); });
  velmora::IpcCall ipc;
  ipc.name = "plugin:sql|" + command;
  ipc.args = std::move(args);
  service.handle(command, ipc, reply);
  return future.get();
}

// Each statement awaited before the next, as the pages do.
Figures run_service(const fs::path& folder, const std::string& name, int count) {
  // load must answer before any execute names the same db. Each timed sample covers the handoff to
  // the service and the wait for its answer, the same work as run_direct's execute plus that round
  // trip.
  auto service = velmora::make_sql_service(folder);
  std::string db = "sqlite:" + name;
  if (auto r = call(*service, "load", {{"db", db}}); !r) throw std::runtime_error(r.error());
  if (auto r = call(*service, "execute", {{"db", db}, {"query", kSchema}, {"values", velmora::Json::array()}}); !r)
    throw std::runtime_error(r.error());
  std::vector<double> samples;
  samples.reserve(count);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    velmora::Json args = {{"db", db}, {"query", kUpsert}, {"values", product_values(i)}};
    auto t0 = Clock::now();
    auto r = call(*service, "execute", std::move(args));
    auto t1 = Clock::now();
    if (!r) throw std::runtime_error(r.error());
    samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return summarise(samples, Clock::now() - start);
}

// Turns a failed result into an exception, which main catches and reports.
void must(const velmora::Result<velmora::Json>& result) {
  if (!result) throw std::runtime_error(result.error());
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy, so the caller's samples keep their order; upper middle as in summarise.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

struct TransactionFigures {
  double first_s;
  double refresh_s;
};

// One transaction for the whole list, statements of `per` rows.
double cache_once(velmora::SqliteDatabase& db, const std::vector<velmora::Json>& rows, int per) {
  // The full-size text is built once, and only a shorter last batch gets its own: 10,000 rows at
  // 300 a statement make 33 full statements and one of 100 rows. The time runs from BEGIN to
  // COMMIT, so it includes creating and dropping the guard.
  const std::string full = multi_row_upsert(per);
  auto start = Clock::now();
  must(db.execute("BEGIN", velmora::Json::array()));
  must(db.execute("CREATE TEMP TABLE catalogue_cache_guard (unused)", velmora::Json::array()));
  // Each batch's values are the rows' arrays flattened end to end, matching the groups of eight
  // placeholders.
  for (std::size_t first = 0; first < rows.size(); first += per) {
    const std::size_t last = std::min(rows.size(), first + per);
    velmora::Json values = velmora::Json::array();
    for (std::size_t i = first; i < last; ++i)
      for (const auto& v : rows[i]) values.push_back(v);
    must(
        db.execute(last - first == static_cast<std::size_t>(per) ? full : multi_row_upsert(int(last - first)), values));
  }
  must(db.execute("DROP TABLE temp.catalogue_cache_guard", velmora::Json::array()));
  must(db.execute("COMMIT", velmora::Json::array()));
  return seconds_since(start);
}

// A database with the products table and its indexes, as the program makes it.
velmora::SqliteDatabase open_products(const fs::path& file) {
  auto db = velmora::SqliteDatabase::open(file);
  if (!db) throw std::runtime_error(db.error());
  must(db->execute(kSchema, velmora::Json::array()));
  for (const char* index : kIndexes) must(db->execute(index, velmora::Json::array()));
  return std::move(db.value());
}

std::vector<velmora::Json> product_rows(int count) {
  std::vector<velmora::Json> rows;
  rows.reserve(count);
  // Ids start at 1 here, while run_direct and run_service start at 0.
  for (int i = 0; i < count; ++i) rows.push_back(product_values(i + 1));
  return rows;
}

// Each run empties the table first. The first cache_once then only inserts, and the second meets
// every id already stored and takes the ON CONFLICT update; each figure is the median over the
// runs.
TransactionFigures run_transaction(const fs::path& file, int count, int per, int runs) {
  auto db = open_products(file);
  const std::vector<velmora::Json> rows = product_rows(count);
  std::vector<double> first, refresh;
  for (int run = 0; run < runs; ++run) {
    must(db.execute("DELETE FROM products", velmora::Json::array()));
    first.push_back(cache_once(db, rows, per));
    refresh.push_back(cache_once(db, rows, per));
  }
  return {median(first), median(refresh)};
}

int transaction_mode(const fs::path& folder, int count, int per, int runs) {
  TransactionFigures figures = run_transaction(folder / "transaction.db", count, per, runs);
  std::printf(
      "%d upserts in-process in one transaction (SQLite, WAL, synchronous FULL, %d rows a statement, %d runs): "
      "first caching median %.3f s, refresh median %.3f s\n",
      count, per, runs, figures.first_s, figures.refresh_s);
  return 0;
}

struct Heap {
  double in_use_mib;
  double held_mib;
};

// glibc's mallinfo2: in use is the bytes allocated in the arena (uordblks) plus mmap'd blocks
// (hblkhd), and held is the arena's whole size plus those blocks, both in MiB.
Heap heap_now() {
  struct mallinfo2 info = mallinfo2();
  return {static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20),
          static_cast<double>(info.arena + info.hblkhd) / (1 << 20)};
}

// The catalogue is written once at 100 rows a statement. malloc_trim(0) then gives free memory
// back before the baseline is read, so the before figure does not carry the write's leftovers.
int read_mode(const fs::path& folder, int count, int runs) {
  auto db = open_products(folder / "read.db");
  cache_once(db, product_rows(count), 100);
  malloc_trim(0);
  const Heap before = heap_now();
  std::vector<double> selects, texts;
  std::size_t size = 0;
  Heap peak{0, 0};
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    // Ordered by name with id breaking ties; the select's time is taken before must() checks it.
    auto rows = db.select("SELECT payload FROM products ORDER BY name, id", velmora::Json::array());
    selects.push_back(seconds_since(start));
    must(rows);
    start = Clock::now();
    std::string text = velmora::encode_answer(rows.value());
    texts.push_back(seconds_since(start));
    size = text.size();
    // Measured while both the selected rows and their text are still alive, so the peak covers
    // both at once.
    Heap now = heap_now();
    peak = {std::max(peak.in_use_mib, now.in_use_mib), std::max(peak.held_mib, now.held_mib)};
  }
  const Heap after = heap_now();
  std::printf(
      "%d stored products read in-process (%d runs, answer %.1f MB): select median %.3f s, answer text median %.3f s; "
      "heap in use %.0f MiB before, %.0f MiB at most, %.0f MiB after; held by the allocator %.0f MiB at most, %.0f "
      "MiB after\n",
      count, runs, static_cast<double>(size) / 1e6, median(selects), median(texts), before.in_use_mib, peak.in_use_mib,
      after.in_use_mib, peak.held_mib, after.held_mib);
  return 0;
}

// Times a single sqlite3_step, not the prepare; the count query returns one row, so anything other
// than SQLITE_ROW is an error.
double count_steps(sqlite3* db, const std::string& query) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  const auto start = Clock::now();
  const int rc = sqlite3_step(stmt);
  const double took = seconds_since(start);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
  return took;
}

// `thousands` is the --count value, and "000" is appended to it as text: --count 10000 counts to
// 10,000,000.
int steps_mode(const fs::path& folder, int thousands, int runs) {
  const fs::path file = folder / "steps.db";
  auto db = velmora::SqliteDatabase::open(file);
  if (!db) throw std::runtime_error(db.error());
  sqlite3* bare = nullptr;
  // Opened without SQLITE_OPEN_CREATE, so this fails unless the file already exists once the
  // service-style connection above is open.
  if (sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("unable to open " + file.string());
  const std::string query = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                            std::to_string(thousands) + "000) SELECT count(*) AS n FROM c";
  std::vector<double> timed, plain;
  // In turns, each first every other run: neither gains from a warmer cache or a faster core.
  for (int run = 0; run < runs; ++run) {
    // Odd runs time the bare connection before the timed one, even runs after it.
    if (run % 2) plain.push_back(count_steps(bare, query));
    auto start = Clock::now();
    must(db->select(query, velmora::Json::array()));
    timed.push_back(seconds_since(start));
    if (!(run % 2)) plain.push_back(count_steps(bare, query));
  }
  sqlite3_close(bare);
  // The percentage is the relative difference: 1.10 s with the clock against 1.00 s without prints
  // +10.0 %.
  const double with_clock = median(timed), without = median(plain);
  std::printf(
      "a statement counting to %d thousand (%d runs): median %.3f s with the statement clock, %.3f s on a bare "
      "connection (%+.1f %%)\n",
      thousands, runs, with_clock, without, (with_clock / without - 1) * 100);
  return 0;
}

}  // namespace

// The mode flags take no value; every other flag consumes the next argument. A value flag in last
// place ends parsing, and unknown flags are skipped together with their value.
int main(int argc, char** argv) {
  int count = 10000;
  int per = 1;
  int runs = 5;
  bool transaction = false;
  bool read = false;
  bool steps = false;
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--transaction") {
      transaction = true;
      continue;
    }
    if (flag == "--read") {
      read = true;
      continue;
    }
    if (flag == "--steps") {
      steps = true;
      continue;
    }
    if (i + 1 >= argc) break;
    // Counts, rows per statement and runs are clamped to at least 1, which the medians' indexing
    // relies on.
    if (flag == "--count") count = std::max(1, std::stoi(argv[i + 1]));
    if (flag == "--rows-per-statement") per = std::max(1, std::stoi(argv[i + 1]));
    if (flag == "--runs") runs = std::max(1, std::stoi(argv[i + 1]));
    if (flag == "--dir") base = argv[i + 1];
    ++i;
  }
  // mkdtemp replaces the trailing XXXXXX in place in the string's own buffer, giving a fresh
  // folder for each run.
  std::string pattern = (base / "velmora-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path folder = pattern;
  int status = 0;
  try {
    // Only one mode runs, checked in order: steps, then read, then transaction, then the default
    // comparison.
    if (steps) {
      status = steps_mode(folder, count, runs);
      fs::remove_all(folder);
      return status;
    }
    if (read) {
      status = read_mode(folder, count, runs);
      fs::remove_all(folder);
      return status;
    }
    if (transaction) {
      status = transaction_mode(folder, count, per, runs);
      fs::remove_all(folder);
      return status;
    }
    // The service and the direct runs write separate files in the same folder, so neither starts
    // with the other's rows.
    Figures service = run_service(folder, "service.db", count);
    Figures direct = run_direct(folder / "direct.db", count);
    std::printf("folder: %s\n", folder.c_str());
    std::printf("%d upserts in-process (SQLite, WAL, synchronous FULL): median %.1f us, total %.2f s\n", count,
                direct.median_us, direct.total_s);
    std::printf("%d upserts through the SQL service, no bridge: median %.1f us, total %.2f s\n", count,
                service.median_us, service.total_s);
    std::printf("ratio service / in-process (medians): %.2fx\n", service.median_us / direct.median_us);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  // Reached after an exception too, so the folder is removed whether or not the run failed.
  fs::remove_all(folder);
  return status;
}
