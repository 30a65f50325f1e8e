#pragma once
// The native commands the pages may call: one row each, with its name, its arguments in reading order
// and its body. Dispatch and the offered commands follow from these rows alone; the commands carry no
// permission entry (the router lets only the built-in pages of the main window call them).
#include <tuple>

#include "lib/command_row.h"
#include "lib/command_table.h"
#include "lib/token_commands.h"
#include "print/print_commands.h"
#include "terminal/terminal_commands.h"

namespace velmora {

inline auto program_command_rows() {
  return std::tuple{
      command<"list_printers">(list_printers),
      command<"print_raw">(print_raw, arg::text("printerName"), arg::bytes("data")),
      command<"protect_token">(protect_token, arg::text("token")),
      command<"unprotect_token">(unprotect_token, arg::text("protectedToken")),
      command<"list_terminal_ports">(list_terminal_ports),
      command<"test_terminal_connection">(test_terminal_connection, arg::text("portName"), arg::u32("baudRate")),
      command<"connect_terminal">(connect_terminal, arg::terminal_state, arg::text("portName"), arg::u32("baudRate")),
      command<"disconnect_terminal">(disconnect_terminal, arg::terminal_state),
      command<"terminal_connection_status">(terminal_connection_status, arg::terminal_state),
      command<"terminal_write_test">(terminal_write_test, arg::text("portName"), arg::u32("baudRate"),
                                     arg::optional_text("message"), arg::optional_u64("timeoutMs")),
      command<"terminal_write_hex">(terminal_write_hex, arg::text("portName"), arg::u32("baudRate"),
                                    arg::text("hexData"), arg::optional_u64("timeoutMs")),
  };
}

// Every row above, with the program's bodies.
const CommandTable& program_command_table();

}  // namespace velmora
