/*
 * Looks up each call's command on the calling thread, refusing unknown names there, and queues the
 * known ones for the serial worker, which runs them against its own terminal state.
 */
#include "lib/command_worker.h"

#include "lib/dispatch_command.h"

namespace velmora {

CommandWorker::CommandWorker(const CommandTable& table) : table_(table) {}

CommandWorker::~CommandWorker() { drop_queued(); }

bool CommandWorker::dispatch(const IpcCall& call, const Reply& reply) {
  const CommandTable::Run* command = table_.find(call.name);
  if (command == nullptr) return false;
  // The lambda copies the call and reply, so both outlive this return.
  worker_.post([this, command, call, reply] { run_command(*command, call, reply, state_); });
  return true;
}

void CommandWorker::drop_queued() { worker_.drop_queued(); }

}  // namespace velmora
