// Placeholder until the command table lands.
#include "lib/dispatch_command.h"

namespace velmora {
bool dispatch_command(const IpcCall&, const Reply&, TerminalState&) { return false; }
Result<void> setup_hook() { return {}; }
}  // namespace velmora
