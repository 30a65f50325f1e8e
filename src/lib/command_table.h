#pragma once
// The native commands by name, and the bodies that answer them.
//
// The dispatcher reaches bodies only through CommandBodies, so tests can run it
// over bodies of their own; an empty slot is a command this build does not offer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "terminal/terminal_commands.h"

namespace velmora {

enum class Command {
  print_raw,
  list_printers,
  protect_token,
  unprotect_token,
  connect_terminal,
  terminal_write_hex,
  list_terminal_ports,
  disconnect_terminal,
  terminal_write_test,
  test_terminal_connection,
  terminal_connection_status,
};

// The command whose name is exactly `name` (same bytes, no folding or trimming).
std::optional<Command> select_command(std::string_view name);

struct CommandBodies {
  std::function<Result<std::vector<std::string>>()> list_printers;
  std::function<Result<void>(const std::string& printer_name, const std::vector<std::uint8_t>& data)> print_raw;
  std::function<Result<std::string>(const std::string& token)> protect_token;
  std::function<Result<std::string>(const std::string& protected_token)> unprotect_token;
  std::function<Result<std::vector<TerminalPortInfo>>()> list_terminal_ports;
  std::function<Result<std::string>(const std::string& port_name, std::uint32_t baud_rate)> test_terminal_connection;
  std::function<Result<TerminalConnectionStatus>(TerminalState& state, const std::string& port_name,
                                                 std::uint32_t baud_rate)>
      connect_terminal;
  std::function<Result<TerminalConnectionStatus>(TerminalState& state)> disconnect_terminal;
  std::function<Result<TerminalConnectionStatus>(TerminalState& state)> terminal_connection_status;
  std::function<Result<TerminalWriteResult>(const std::string& port_name, std::uint32_t baud_rate,
                                            const std::optional<std::string>& message,
                                            std::optional<std::uint64_t> timeout_ms)>
      terminal_write_test;
  std::function<Result<TerminalWriteResult>(const std::string& port_name, std::uint32_t baud_rate,
                                            const std::string& hex_data, std::optional<std::uint64_t> timeout_ms)>
      terminal_write_hex;
};

// The real bodies of the print bridge, token protection and terminal link.
const CommandBodies& program_command_bodies();

}  // namespace velmora
