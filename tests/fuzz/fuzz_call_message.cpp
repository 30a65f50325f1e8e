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
#include "lib/program_commands.h"
#include "shell/call_message.h"
#include "shell/ipc_router.h"

namespace {

using namespace velmora;

// Every command's row over a body that echoes what it was given: no printer or port is ever reached.
CommandTable echo_table() {
  auto rows = without_bodies(program_command_rows());
  body_of<"list_printers">(rows) = [] { return Result<std::vector<std::string>>(std::vector<std::string>{"POS-80"}); };
  body_of<"print_raw">(rows) = [](const std::string&, const std::vector<std::uint8_t>&) { return Result<void>(); };
  body_of<"protect_token">(rows) = [](const std::string& token) { return Result<std::string>(token); };
  body_of<"unprotect_token">(rows) = [](const std::string& text) { return Result<std::string>(text); };
  body_of<"list_terminal_ports">(rows) = [] {
    return Result<std::vector<TerminalPortInfo>>(std::vector<TerminalPortInfo>{});
  };
  body_of<"test_terminal_connection">(rows) = [](const std::string& port, std::uint32_t baud) {
    return Result<std::string>(port + std::to_string(baud));
  };
  body_of<"connect_terminal">(rows) = [](TerminalState&, const std::string& port, std::uint32_t baud) {
    return Result<TerminalConnectionStatus>(TerminalConnectionStatus{true, port, baud});
  };
  body_of<"disconnect_terminal">(rows) = [](TerminalState&) {
    return Result<TerminalConnectionStatus>(TerminalConnectionStatus{});
  };
  body_of<"terminal_connection_status">(rows) = [](TerminalState&) {
    return Result<TerminalConnectionStatus>(fail("نص"));
  };
  body_of<"terminal_write_test">(rows) = [](const std::string& port, std::uint32_t baud,
                                            const std::optional<std::string>& message,
                                            std::optional<std::uint64_t> timeout) {
    TerminalWriteResult result;
    result.port_name = port;
    result.baud_rate = baud;
    result.sent_text = message.value_or("");
    result.elapsed_ms = timeout.value_or(0);
    return Result<TerminalWriteResult>(result);
  };
  body_of<"terminal_write_hex">(rows) = [](const std::string& port, std::uint32_t, const std::string& hex,
                                           std::optional<std::uint64_t>) {
    TerminalWriteResult result;
    result.port_name = port;
    result.sent_hex = hex;
    return Result<TerminalWriteResult>(result);
  };
  return CommandTable(rows);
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
      static const CommandTable table = echo_table();
      return dispatch_command_with(table, call, reply, state);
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
