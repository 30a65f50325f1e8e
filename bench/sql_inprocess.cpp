// In-process half of the SQL benchmark: single-statement upserts of
// catalogue-like rows, straight on SQLite with the service's settings and
// through the SQL service itself (without the page bridge). Prints medians.
//
//   bench_sql_inprocess [--count N] [--dir FOLDER]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "shell/sql/sql_service.h"
#include "shell/sql/sqlite_database.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY, name TEXT, code TEXT, barcode TEXT, price REAL, "
    "category_id INTEGER, payload TEXT NOT NULL, updated_at TEXT NOT NULL)";
constexpr const char* kUpsert =
    "INSERT INTO products (id, name, code, barcode, price, category_id, payload, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, code = excluded.code, "
    "barcode = excluded.barcode, price = excluded.price, category_id = excluded.category_id, "
    "payload = excluded.payload, updated_at = excluded.updated_at";

velmora::Json product_values(int i) {
  std::string name = "منتج رقم " + std::to_string(i);
  std::string code = "P" + std::to_string(100000 + i);
  std::string barcode = std::to_string(6281000000000LL + i);
  double price = 5.0 + (i % 200) * 0.25;
  int category = 1 + i % 12;
  velmora::Json payload = {{"id", i},
                           {"name", name},
                           {"code", code},
                           {"barcode", barcode},
                           {"price", std::to_string(price)},
                           {"category_id", category},
                           {"unit", {{"id", 1}, {"unit_name", "حبة"}}},
                           {"image", {"p" + std::to_string(i) + ".png"}},
                           {"warehouses", {{{"warehouse_id", 1}, {"qty", i % 40}}, {{"warehouse_id", 2}, {"qty", 3}}}}};
  return {i, name, code, barcode, price, category, payload.dump(), "2024-05-01T10:00:00.000Z"};
}

struct Figures {
  double median_us;
  double total_s;
};

Figures summarise(std::vector<double>& samples_us, Clock::duration total) {
  std::sort(samples_us.begin(), samples_us.end());
  return {samples_us[samples_us.size() / 2], std::chrono::duration<double>(total).count()};
}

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

}  // namespace

int main(int argc, char** argv) {
  int count = 10000;
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--count") count = std::max(1, std::stoi(argv[i + 1]));
    if (flag == "--dir") base = argv[i + 1];
  }
  std::string pattern = (base / "velmora-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path folder = pattern;
  int status = 0;
  try {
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
  fs::remove_all(folder);
  return status;
}
