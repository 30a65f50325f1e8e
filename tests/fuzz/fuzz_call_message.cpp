// One message from the bridge's script, as the shell handles it: the frame
// line and the call decoded (with the base64 lines of its bytes), routed, the
// native command's arguments decoded (over bodies that only echo what they
// were given), the answer encoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/dispatch_command.h"
#include "shell/call_message.h"
#include "shell/ipc_router.h"

namespace {

using namespace velmora;

const CommandBodies& echo_bodies() {
  static const CommandBodies bodies{
      .list_printers = [] { return Result<std::vector<std::string>>(std::vector<std::string>{"POS-80"}); },
      .print_raw = [](const std::string&, const std::vector<std::uint8_t>&) { return Result<void>(); },
      .protect_token = [](const std::string& token) { return Result<std::string>(token); },
      .unprotect_token = [](const std::string& text) { return Result<std::string>(text); },
      .list_terminal_ports = [] { return Result<std::vector<TerminalPortInfo>>(std::vector<TerminalPortInfo>{}); },
      .test_terminal_connection = [](const std::string& port,
                                     std::uint32_t baud) { return Result<std::string>(port + std::to_string(baud)); },
      .connect_terminal =
          [](TerminalState&, const std::string& port, std::uint32_t baud) {
            return Result<TerminalConnectionStatus>(TerminalConnectionStatus{true, port, baud});
          },
      .disconnect_terminal =
          [](TerminalState&) { return Result<TerminalConnectionStatus>(TerminalConnectionStatus{}); },
      .terminal_connection_status = [](TerminalState&) { return Result<TerminalConnectionStatus>(fail("نص")); },
      .terminal_write_test =
          [](const std::string& port, std::uint32_t baud, const std::optional<std::string>& message,
             std::optional<std::uint64_t> timeout) {
            TerminalWriteResult result;
            result.port_name = port;
            result.baud_rate = baud;
            result.sent_text = message.value_or("");
            result.elapsed_ms = timeout.value_or(0);
            return Result<TerminalWriteResult>(result);
          },
      .terminal_write_hex =
          [](const std::string& port, std::uint32_t, const std::string& hex, std::optional<std::uint64_t>) {
            TerminalWriteResult result;
            result.port_name = port;
            result.sent_hex = hex;
            return Result<TerminalWriteResult>(result);
          },
  };
  return bodies;
}

class EchoService final : public Service {
 public:
  void handle(const std::string& command, const IpcCall& call, Reply reply) override {
    reply.resolve(Json{{"command", command}, {"args", call.args}});
  }
};

IpcRouter& router() {
  static IpcRouter* instance = [] {
    PermissionSet permissions("main", "velmora://localhost");
    permissions.allow({"plugin:sql|select", "plugin:sql|execute"});
    auto* made = new IpcRouter(std::move(permissions));
    made->register_service("sql", std::make_unique<EchoService>());
    made->set_command_handler([](const IpcCall& call, const Reply& reply) {
      static TerminalState state;
      return dispatch_command_with(echo_bodies(), call, reply, state);
    });
    return made;
  }();
  return *instance;
}

void check(bool holds) {
  if (!holds) std::abort();
}

void route(const IpcCall& call) {
  int answers = 0;
  Result<Json> answer = fail("");
  router().route(call, Reply([&](Result<Json> result) {
                   ++answers;
                   answer = std::move(result);
                 }));
  check(answers == 1);
  if (answer.ok()) {
    // Whatever the arguments held, the answer goes back as valid JSON text.
    const std::string text = encode_answer(answer.value());
    check(!Json::parse(text, nullptr, false).is_discarded());
  } else {
    check(!answer.error().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto framed = decode_bridge_message(text);
  if (framed) {
    check(text.starts_with("top ") || text.starts_with("frame "));
    check(framed->top_frame == text.starts_with("top "));
    framed->window_label = "main";
    route(framed.value());
  }
  // The call's own text, as though it came from the built-in top frame.
  auto call = decode_call_message(text);
  if (call) {
    // A bytes payload stands in place of the arguments.
    check(!call->bytes || call->args == Json::object());
    call->window_label = "main";
    call->origin = "velmora://localhost";
    call->top_frame = true;
    route(call.value());
  }
  return 0;
}
