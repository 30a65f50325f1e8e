// The SQL service: one SQLite connection per connection text, each on its own
// worker thread so that the statements of a page run in the order they were
// sent and the main loop never waits on the disk.
#include "shell/sql/sql_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/heap_release.h"
#include "shell/json_text.h"
#include "shell/serial_worker.h"
#include "shell/sql/database_name.h"
#include "shell/sql/private_files.h"
#include "shell/sql/row_parts.h"
#include "shell/sql/sqlite_database.h"

namespace velmora {
namespace {

// `db` is touched only by the worker's jobs; the worker is declared last so it
// is joined before the connection it works on goes away.
struct Connection {
  explicit Connection(const SqlTimeLimits& limits)
      : clock(std::make_shared<StatementClock>(limits.statement, limits.ending_statement)) {}
  std::filesystem::path file;
  std::shared_ptr<StatementClock> clock;  // the end may be set from any thread
  std::optional<SqliteDatabase> db;
  std::atomic<bool> closed{false};
  // Text of statements and answers since the heap last gave back what it freed (worker only).
  std::size_t handled_bytes = 0;
  // Selects read in parts whose parts are not all read yet, by id (main loop only).
  std::map<std::string, std::shared_ptr<RowParts>> parts;
  SerialWorker worker;
};

const std::string* string_arg(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::string not_loaded(const std::string& db) { return "database " + db + " not loaded"; }

// Once this much has gone through a connection (a cache write, a catalogue
// read back), the heap gives back what it freed, as soon as the connection
// has nothing more queued.
constexpr std::size_t kReleaseBytes = 4 << 20;

std::size_t text_bytes(const std::string& query, const Json& values) {
  std::size_t size = query.size();
  if (values.is_array())
    for (const Json& v : values)
      if (v.is_string()) size += v.get_ref<const std::string&>().size();
  return size;
}

std::size_t answer_bytes(const Result<Json>& answer) {
  return answer && answer.value().is_binary() ? answer.value().get_binary().size() : 0;
}

// On the connection's worker, once a statement is answered.
void count_handled(Connection& c, std::size_t bytes) {
  c.handled_bytes += bytes;
  if (c.handled_bytes >= kReleaseBytes && c.worker.queued() == 0) {
    c.handled_bytes = 0;
    give_back_freed_memory();
  }
}

// A select read in parts hands its rows on about this much at a time: the
// page parses one part while the next ones are written and cross, instead of
// waiting for the whole of a catalogue and then parsing it at once. Below the
// size the heap maps apart (heap_release.h), a part's text reuses the memory
// the last one freed instead of mapping fresh pages; smaller parts cost more
// in calls than they save.
constexpr std::size_t kPartBytes = 192 << 10;
// Parts nobody has asked for in this long are let go: the page that read them is gone.
constexpr auto kUnreadParts = std::chrono::seconds(60);

class SqlService final : public Service {
 public:
  SqlService(std::filesystem::path folder, SqlTimeLimits limits) : folder_(std::move(folder)), limits_(limits) {
    map_large_blocks_apart();
  }

  ~SqlService() override {
    // Each connection runs the statements it has already accepted until the
    // end comes, and no longer: a statement without end, or a long queue,
    // never keeps the program from ending.
    std::lock_guard lock(mutex_);
    const auto end = StatementClock::Clock::now() + limits_.ending;
    for (const auto& [_, c] : open_) c->clock->end_at(end);
    for (const auto& c : closing_) c->clock->end_at(end);
    open_.clear();
    closing_.clear();
  }

  void handle(const std::string& command, const IpcCall& call, Reply reply) override {
    std::lock_guard lock(mutex_);
    reap_closed();
    reap_parts();
    if (command == "load") return load(call.args, reply);
    if (command == "execute" || command == "select") return run(command, call.args, reply);
    if (command == "close") return close(call.args, reply);
    reply.reject("Command plugin:sql|" + command + " not found");
  }

 private:
  void load(const Json& args, const Reply& reply) {
    const std::string* db = string_arg(args, "db");
    if (!db) return reply.reject("missing or invalid argument: db");
    auto file = database_file(folder_, *db);
    if (!file) return reply.reject(file.error());
    auto& slot = open_[*db];
    if (!slot) {
      slot = std::make_unique<Connection>(limits_);
      slot->file = file.value();
    }
    Connection* c = slot.get();
    std::filesystem::path folder = folder_;
    c->worker.post([c, folder, name = *db, reply] {
      if (!c->db) {
        if (auto made = make_private_folder(folder); !made) return reply.reject(made.error());
        auto opened = SqliteDatabase::open(c->file, c->clock);
        // Nothing is kept on failure: the next load tries again.
        if (!opened) return reply.reject(opened.error());
        if (auto narrowed = narrow_private_folder(folder); !narrowed) return reply.reject(narrowed.error());
        c->db.emplace(std::move(opened.value()));
      }
      reply.resolve(name);
    });
  }

  void run(const std::string& command, const Json& args, const Reply& reply) {
    const std::string* db = string_arg(args, "db");
    if (!db) return reply.reject("missing or invalid argument: db");
    if (command == "select" && args.contains("nextPart")) return read_part(*db, args, reply);
    const std::string* query = string_arg(args, "query");
    if (!query) return reply.reject("missing or invalid argument: query");
    auto it = open_.find(*db);
    if (it == open_.end()) return reply.reject(not_loaded(*db));
    Json values = args.contains("values") ? args["values"] : Json::array();
    bool is_select = command == "select";
    std::vector<std::string> json_columns;
    if (is_select && args.contains("jsonColumns") && !args["jsonColumns"].is_null()) {
      const Json& names = args["jsonColumns"];
      if (!names.is_array() || !std::all_of(names.begin(), names.end(), [](const Json& n) { return n.is_string(); }))
        return reply.reject("missing or invalid argument: jsonColumns");
      for (const auto& n : names) json_columns.push_back(n.get<std::string>());
    }
    Connection* c = it->second.get();
    if (is_select && args.contains("inParts") && !args["inParts"].is_null()) {
      if (!args["inParts"].is_boolean()) return reply.reject("missing or invalid argument: inParts");
      if (args["inParts"].get<bool>())
        return select_in_parts(c, *db, *query, std::move(values), std::move(json_columns), reply);
    }
    c->worker.post([c, is_select, name = *db, query = *query, values = std::move(values),
                    json_columns = std::move(json_columns), reply] {
      if (!c->db) return reply.reject(not_loaded(name));
      Result<Json> answer = is_select ? c->db->select(query, values, json_columns) : c->db->execute(query, values);
      const std::size_t bytes = text_bytes(query, values) + answer_bytes(answer);
      reply.answer(std::move(answer));
      count_handled(*c, bytes);
    });
  }

  // The select's first part answers its own call; the page reads the rest
  // with "nextPart". The statement runs through on the worker as it always
  // does, so the statements after it still see the database in their order.
  void select_in_parts(Connection* c, const std::string& db, const std::string& query, Json values,
                       std::vector<std::string> json_columns, const Reply& reply) {
    auto parts = std::make_shared<RowParts>(std::to_string(++parts_made_));
    c->parts.emplace(parts->id(), parts);
    c->worker.post(
        [c, parts, name = db, query, values = std::move(values), json_columns = std::move(json_columns), reply] {
          if (!c->db) {
            parts->drop();
            return reply.reject(not_loaded(name));
          }
          bool first = true;
          std::size_t bytes = text_bytes(query, values);
          auto done = c->db->select_parts(query, values, json_columns, kPartBytes, [&](std::string rows, bool last) {
            bytes += rows.size();
            if (!first) return parts->add(std::move(rows), last);
            first = false;
            // A select of one part leaves nothing to read after it.
            if (last) parts->drop();
            reply.resolve(parts->answer(rows, last));
          });
          if (!done) {
            if (first) {
              parts->drop();
              reply.reject(done.error());
            } else {
              parts->fail(done.error());
            }
          }
          count_handled(*c, bytes);
        });
  }

  void read_part(const std::string& db, const Json& args, const Reply& reply) {
    const std::string* id = string_arg(args, "nextPart");
    if (!id) return reply.reject("missing or invalid argument: nextPart");
    auto it = open_.find(db);
    if (it == open_.end()) return reply.reject(not_loaded(db));
    auto found = it->second->parts.find(*id);
    if (found == it->second->parts.end()) return reply.reject(no_rows_left(*id));
    found->second->read(reply);
  }

  void reap_parts() {
    const auto idle_since = RowParts::Clock::now() - kUnreadParts;
    for (auto& [_, c] : open_) {
      std::erase_if(c->parts, [&](const auto& entry) {
        const auto& parts = entry.second;
        if (parts->abandoned(idle_since)) parts->drop();
        return parts->finished();
      });
    }
  }

  void close(const Json& args, const Reply& reply) {
    std::vector<std::string> names;
    if (args.is_object() && args.contains("db") && !args["db"].is_null()) {
      const std::string* db = string_arg(args, "db");
      if (!db) return reply.reject("missing or invalid argument: db");
      if (!open_.count(*db)) return reply.reject(not_loaded(*db));
      names.push_back(*db);
    } else {
      for (const auto& [name, _] : open_) names.push_back(name);
    }
    if (names.empty()) return reply.resolve(true);
    // Answered once every connection has run what it had queued and closed.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(names.size());
    for (const auto& name : names) {
      auto node = open_.extract(name);
      Connection* c = node.mapped().get();
      for (auto& [_, parts] : c->parts) parts->drop(not_loaded(name));
      c->parts.clear();
      c->worker.post([c, remaining, reply] {
        c->db.reset();
        c->closed = true;
        if (--*remaining == 0) reply.resolve(true);
      });
      closing_.push_back(std::move(node.mapped()));
    }
  }

  // Joins the threads of connections whose close has run.
  void reap_closed() {
    std::erase_if(closing_, [](const std::unique_ptr<Connection>& c) { return c->closed.load(); });
  }

  std::filesystem::path folder_;
  const SqlTimeLimits limits_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Connection>> open_;
  std::vector<std::unique_ptr<Connection>> closing_;
  // Ids of selects read in parts, never used twice while the program runs.
  std::uint64_t parts_made_ = 0;
};

}  // namespace

std::unique_ptr<Service> make_sql_service(std::filesystem::path config_dir, SqlTimeLimits limits) {
  return std::make_unique<SqlService>(std::move(config_dir), limits);
}

}  // namespace velmora
