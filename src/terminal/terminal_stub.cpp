// Placeholder bodies until the serial link lands.
#include "terminal/terminal_commands.h"

namespace velmora {
namespace {
// The one failure text that every command body below answers with.
Failure not_built() { return fail("terminal link not built"); }
}  // namespace
// The JSON forms give empty objects, so any record written through them carries no keys.
Json to_json(const TerminalPortInfo&) { return Json::object(); }
Json to_json(const TerminalConnectionStatus&) { return Json::object(); }
Json to_json(const TerminalWriteResult&) { return Json::object(); }
// Each command fails without looking at its arguments or touching the TerminalState, so the shared
// slots keep whatever they held.
Result<std::vector<TerminalPortInfo>> list_terminal_ports() { return not_built(); }
Result<std::string> test_terminal_connection(const std::string&, std::uint32_t) { return not_built(); }
Result<TerminalConnectionStatus> connect_terminal(TerminalState&, const std::string&, std::uint32_t) { return not_built(); }
Result<TerminalConnectionStatus> disconnect_terminal(TerminalState&) { return not_built(); }
Result<TerminalConnectionStatus> terminal_connection_status(TerminalState&) { return not_built(); }
Result<TerminalWriteResult> terminal_write_test(const std::string&, std::uint32_t, const std::optional<std::string>&,
                                                std::optional<std::uint64_t>) { return not_built(); }
Result<TerminalWriteResult> terminal_write_hex(const std::string&, std::uint32_t, const std::string&,
                                               std::optional<std::uint64_t>) { return not_built(); }
}  // namespace velmora
