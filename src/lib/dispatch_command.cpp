#include "lib/dispatch_command.h"

#include <exception>
#include <utility>

#include "lib/command_args.h"

namespace velmora {
namespace {

// A body's result as the JSON the pages receive.
Json answer_json(const std::vector<std::string>& names) { return Json(names); }
Json answer_json(const std::string& text) { return Json(text); }
template <class Record>
Json answer_json(const Record& record) {
  return to_json(record);
}
template <class Record>
Json answer_json(const std::vector<Record>& records) {
  Json array = Json::array();
  for (const auto& record : records) array.push_back(to_json(record));
  return array;
}

template <class T>
Result<Json> to_answer(Result<T> result) {
  if (!result) return fail(result.error());
  return answer_json(result.value());
}
inline Result<Json> to_answer(Result<void> result) {
  if (!result) return fail(result.error());
  return Json(nullptr);
}

#define VELMORA_READ(variable, read)            \
  auto variable = (read);                       \
  if (!variable) return fail(variable.error()); \
  static_assert(true)

// Decodes the row's arguments in table order and runs the body; the first argument
// that cannot be decoded decides the refusal.
Result<Json> run_command(Command command, const CommandBodies& bodies, const CommandArgs& args, TerminalState& state) {
  switch (command) {
    case Command::list_printers:
      return to_answer(bodies.list_printers());
    case Command::print_raw: {
      VELMORA_READ(printer_name, args.text("printerName"));
      VELMORA_READ(data, args.bytes("data"));
      return to_answer(bodies.print_raw(printer_name.value(), data.value()));
    }
    case Command::protect_token: {
      VELMORA_READ(token, args.text("token"));
      return to_answer(bodies.protect_token(token.value()));
    }
    case Command::unprotect_token: {
      VELMORA_READ(protected_token, args.text("protectedToken"));
      return to_answer(bodies.unprotect_token(protected_token.value()));
    }
    case Command::list_terminal_ports:
      return to_answer(bodies.list_terminal_ports());
    case Command::test_terminal_connection: {
      VELMORA_READ(port_name, args.text("portName"));
      VELMORA_READ(baud_rate, args.u32("baudRate"));
      return to_answer(bodies.test_terminal_connection(port_name.value(), baud_rate.value()));
    }
    case Command::connect_terminal: {
      VELMORA_READ(port_name, args.text("portName"));
      VELMORA_READ(baud_rate, args.u32("baudRate"));
      return to_answer(bodies.connect_terminal(state, port_name.value(), baud_rate.value()));
    }
    case Command::disconnect_terminal:
      return to_answer(bodies.disconnect_terminal(state));
    case Command::terminal_connection_status:
      return to_answer(bodies.terminal_connection_status(state));
    case Command::terminal_write_test: {
      VELMORA_READ(port_name, args.text("portName"));
      VELMORA_READ(baud_rate, args.u32("baudRate"));
      VELMORA_READ(message, args.optional_text("message"));
      VELMORA_READ(timeout_ms, args.optional_u64("timeoutMs"));
      return to_answer(
          bodies.terminal_write_test(port_name.value(), baud_rate.value(), message.value(), timeout_ms.value()));
    }
    case Command::terminal_write_hex: {
      VELMORA_READ(port_name, args.text("portName"));
      VELMORA_READ(baud_rate, args.u32("baudRate"));
      VELMORA_READ(hex_data, args.text("hexData"));
      VELMORA_READ(timeout_ms, args.optional_u64("timeoutMs"));
      return to_answer(
          bodies.terminal_write_hex(port_name.value(), baud_rate.value(), hex_data.value(), timeout_ms.value()));
    }
  }
  return fail("unknown command");
}

#undef VELMORA_READ

bool offered(Command command, const CommandBodies& bodies) {
  switch (command) {
    case Command::list_printers:
      return static_cast<bool>(bodies.list_printers);
    case Command::print_raw:
      return static_cast<bool>(bodies.print_raw);
    case Command::protect_token:
      return static_cast<bool>(bodies.protect_token);
    case Command::unprotect_token:
      return static_cast<bool>(bodies.unprotect_token);
    case Command::list_terminal_ports:
      return static_cast<bool>(bodies.list_terminal_ports);
    case Command::test_terminal_connection:
      return static_cast<bool>(bodies.test_terminal_connection);
    case Command::connect_terminal:
      return static_cast<bool>(bodies.connect_terminal);
    case Command::disconnect_terminal:
      return static_cast<bool>(bodies.disconnect_terminal);
    case Command::terminal_connection_status:
      return static_cast<bool>(bodies.terminal_connection_status);
    case Command::terminal_write_test:
      return static_cast<bool>(bodies.terminal_write_test);
    case Command::terminal_write_hex:
      return static_cast<bool>(bodies.terminal_write_hex);
  }
  return false;
}

}  // namespace

bool dispatch_command_with(const CommandBodies& bodies, const IpcCall& call, const Reply& reply, TerminalState& state) {
  const auto command = select_command(call.name);
  if (!command || !offered(*command, bodies)) return false;
  const CommandArgs args(call.name, call);
  Result<Json> answer = fail("");
  try {
    answer = run_command(*command, bodies, args, state);
  } catch (const std::exception& error) {
    // A body that throws must not take the window thread down; its text is the answer.
    answer = fail(error.what());
  } catch (...) {
    answer = fail("command " + call.name + " failed");
  }
  reply.answer(std::move(answer));
  return true;
}

bool dispatch_command(const IpcCall& call, const Reply& reply, TerminalState& state) {
  return dispatch_command_with(program_command_bodies(), call, reply, state);
}

Result<void> setup_hook() { return {}; }

}  // namespace velmora
