#include "lib/command_table.h"

#include "lib/commands.h"

namespace velmora {

std::optional<Command> select_command(std::string_view name) {
  // By length first, then the whole name; names of one length in a fixed order.
  switch (name.size()) {
    case 9:
      if (name == "print_raw") return Command::print_raw;
      break;
    case 13:
      if (name == "list_printers") return Command::list_printers;
      if (name == "protect_token") return Command::protect_token;
      break;
    case 15:
      if (name == "unprotect_token") return Command::unprotect_token;
      break;
    case 16:
      if (name == "connect_terminal") return Command::connect_terminal;
      break;
    case 18:
      if (name == "terminal_write_hex") return Command::terminal_write_hex;
      break;
    case 19:
      if (name == "list_terminal_ports") return Command::list_terminal_ports;
      if (name == "disconnect_terminal") return Command::disconnect_terminal;
      if (name == "terminal_write_test") return Command::terminal_write_test;
      break;
    case 24:
      if (name == "test_terminal_connection") return Command::test_terminal_connection;
      break;
    case 26:
      if (name == "terminal_connection_status") return Command::terminal_connection_status;
      break;
    default:
      break;
  }
  return std::nullopt;
}

const CommandBodies& program_command_bodies() {
  static const CommandBodies bodies{
      .list_printers = list_printers,
      .print_raw = print_raw,
      .protect_token = protect_token,
      .unprotect_token = unprotect_token,
      .list_terminal_ports = list_terminal_ports,
      .test_terminal_connection = test_terminal_connection,
      .connect_terminal = connect_terminal,
      .disconnect_terminal = disconnect_terminal,
      .terminal_connection_status = terminal_connection_status,
      .terminal_write_test = terminal_write_test,
      .terminal_write_hex = terminal_write_hex,
  };
  return bodies;
}

}  // namespace velmora
