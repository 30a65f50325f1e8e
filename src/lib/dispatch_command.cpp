#include "lib/dispatch_command.h"

#include <exception>
#include <utility>

#include "lib/command_args.h"
#include "lib/program_commands.h"

namespace velmora {

void run_command(const CommandTable::Run& command, const IpcCall& call, const Reply& reply, TerminalState& state) {
  const CommandArgs args(call.name, call);
  Result<Json> answer = fail("");
  try {
    answer = command(args, state);
  } catch (const std::exception& error) {
    // The one catch of the command surface: a body that throws must not take its thread down, and
    // nothing it throws crosses the bridge; its text is the answer.
    answer = fail(error.what());
  } catch (...) {
    answer = fail("command " + call.name + " failed");
  }
  reply.answer(std::move(answer));
}

bool dispatch_command_with(const CommandTable& table, const IpcCall& call, const Reply& reply, TerminalState& state) {
  const CommandTable::Run* command = table.find(call.name);
  if (command == nullptr) return false;
  run_command(*command, call, reply, state);
  return true;
}

bool dispatch_command(const IpcCall& call, const Reply& reply, TerminalState& state) {
  return dispatch_command_with(program_command_table(), call, reply, state);
}

}  // namespace velmora
