// Median time of one call routed in-process to a trivial native command: the
// floor under a page's round trip through the real bridge.
//   router_roundtrip [calls]   prints "in-process median: <µs> us"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/dispatch_command.h"
#include "lib/permission_set.h"
#include "shell/call_message.h"
#include "shell/ipc_router.h"

int main(int argc, char** argv) {
  using namespace velmora;
  int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  auto permissions = build_permission_set("https://shop.example.com/api");
  if (!permissions) return 1;
  IpcRouter router(std::move(permissions.value()));
  TerminalState state;
  router.set_command_handler(
      [&](const IpcCall& call, const Reply& reply) { return dispatch_command(call, reply, state); });

  std::vector<double> micros;
  micros.reserve(calls);
  std::string answer;
  for (int i = 0; i < calls; ++i) {
    auto start = std::chrono::steady_clock::now();
    // The same work as a page call: decode the message, route, encode the answer.
    auto call = decode_bridge_message("top velmora://localhost\n{\"cmd\":\"terminal_connection_status\",\"args\":{}}");
    call.value().window_label = "main";
    router.route(call.value(), Reply([&](Result<Json> r) { answer = r.ok() ? encode_answer(r.value()) : r.error(); }));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(micros.begin(), micros.begin() + calls / 2, micros.end());
  std::printf("in-process median: %.2f us (%d calls; answer %s)\n", micros[calls / 2], calls, answer.c_str());
}
