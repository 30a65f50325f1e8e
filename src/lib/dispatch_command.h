#pragma once
#include "lib/command_table.h"
#include "shell/ipc.h"
#include "terminal/terminal_state.h"

namespace velmora {

// Runs the native command that `call` names and answers it through `reply`.
// Answers false, leaving `reply` untouched, when no command has that name.
bool dispatch_command(const IpcCall& call, const Reply& reply, TerminalState& state);

// The same over the commands of `table`.
bool dispatch_command_with(const CommandTable& table, const IpcCall& call, const Reply& reply, TerminalState& state);

// Decodes the call's arguments, runs the command found for its name and answers the body's value or
// failure text through `reply`; nothing the body throws goes further than the answer.
void run_command(const CommandTable::Run& command, const IpcCall& call, const Reply& reply, TerminalState& state);

}  // namespace velmora
