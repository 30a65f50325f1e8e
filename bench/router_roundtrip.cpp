// The native side's own share of a page's round trip, in-process: the median
// time of one call decoded from the bridge's text, routed and answered as JSON
// text, (1) to a trivial native command, answered from the commands' worker
// thread, and (2) to SQL `select 1`, answered from the SQL service's worker
// thread (the calling thread waits for each as the main loop would be woken).
//   router_roundtrip [calls]
//   prints "in-process median: <µs> us ..." and "in-process sql select 1 median: <µs> us ..."
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lib/command_worker.h"
#include "lib/permission_set.h"
#include "shell/call_message.h"
#include "shell/ipc_router.h"
#include "shell/sql/sql_service.h"

namespace {

using namespace velmora;

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// One call the way a page makes it: decoded, routed, its answer encoded; waits for the answer.
struct Caller {
  IpcRouter& router;
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::string answer;

  double call(const std::string& message) {
    const auto start = std::chrono::steady_clock::now();
    auto call = decode_bridge_message(message);
    call.value().window_label = "main";
    {
      std::lock_guard lock(mutex);
      done = false;
    }
    router.route(call.value(), Reply([this](Result<Json> r) {
                   std::string text = r.ok() ? encode_answer(r.value()) : r.error();
                   std::lock_guard lock(mutex);
                   answer = std::move(text);
                   done = true;
                   answered.notify_one();
                 }));
    std::unique_lock lock(mutex);
    answered.wait(lock, [this] { return done; });
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  auto permissions = build_permission_set("https://shop.example.com/api");
  if (!permissions) return 1;
  IpcRouter router(std::move(permissions.value()));
  CommandWorker commands;
  router.set_command_handler([&](const IpcCall& call, const Reply& reply) { return commands.dispatch(call, reply); });
  char folder_template[] = "/tmp/velmora-router-XXXXXX";
  if (!mkdtemp(folder_template)) return 1;
  const std::filesystem::path folder = folder_template;
  router.register_service("sql", make_sql_service(folder));
  Caller caller{router};

  std::vector<double> command, select;
  for (int i = 0; i < calls; ++i) {
    command.push_back(caller.call("top velmora://localhost\n{\"cmd\":\"terminal_connection_status\",\"args\":{}}"));
  }
  std::printf("in-process median: %.2f us (%d calls; answer %s)\n", median(command), calls, caller.answer.c_str());

  caller.call("top velmora://localhost\n{\"cmd\":\"plugin:sql|load\",\"args\":{\"db\":\"sqlite:bench.db\"}}");
  for (int i = 0; i < calls / 4; ++i) {
    select.push_back(
        caller.call("top velmora://localhost\n{\"cmd\":\"plugin:sql|select\",\"args\":{\"db\":\"sqlite:bench.db\","
                    "\"query\":\"select 1\",\"values\":[]}}"));
  }
  std::printf("in-process sql select 1 median: %.2f us (%d calls; answer %s)\n", median(select), calls / 4,
              caller.answer.c_str());
  router.stop_services();
  std::filesystem::remove_all(folder);
}
