#pragma once
// The payment terminal's native commands. Each answers its value or one Arabic failure text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "terminal/serial_port.h"
#include "terminal/terminal_records.h"
#include "terminal/terminal_state.h"

namespace velmora {

// Each record crosses the bridge as a JSON object with snake_case keys in table order.
Json to_json(const TerminalPortInfo& info);
Json to_json(const TerminalConnectionStatus& status);
Json to_json(const TerminalWriteResult& result);

Result<std::vector<TerminalPortInfo>> list_terminal_ports();
// What list_terminal_ports answers for these enumerated ports: their records, in COM order.
std::vector<TerminalPortInfo> port_records(std::vector<SerialPortEntry> entries);
Result<std::string> test_terminal_connection(const std::string& port_name, std::uint32_t baud_rate);
Result<TerminalConnectionStatus> connect_terminal(TerminalState& state, const std::string& port_name,
                                                  std::uint32_t baud_rate);
Result<TerminalConnectionStatus> disconnect_terminal(TerminalState& state);
Result<TerminalConnectionStatus> terminal_connection_status(TerminalState& state);
Result<TerminalWriteResult> terminal_write_test(const std::string& port_name, std::uint32_t baud_rate,
                                                const std::optional<std::string>& message,
                                                std::optional<std::uint64_t> timeout_ms);
Result<TerminalWriteResult> terminal_write_hex(const std::string& port_name, std::uint32_t baud_rate,
                                               const std::string& hex_data, std::optional<std::uint64_t> timeout_ms);

}  // namespace velmora
