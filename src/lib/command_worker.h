#pragma once
// The native commands away from the window's thread. A call that names a command is taken at once on
// the thread that routes the calls and queued; one worker thread decodes and runs the bodies one at a
// time, in the order the calls arrived, and each answer hops back to the main loop through its reply,
// as the services' answers do. A body that waits on a device (a print server that does not answer, a
// terminal's reply window) so holds the commands behind it, never the window.
//
// The worker owns the process's one TerminalState: no body can outlive the state it works on.
#include "lib/command_table.h"
#include "lib/program_commands.h"
#include "shell/ipc.h"
#include "shell/serial_worker.h"
#include "terminal/terminal_state.h"

namespace velmora {

class CommandWorker {
 public:
  // `table` outlives the worker.
  explicit CommandWorker(const CommandTable& table = program_command_table());
  // Lets go of the commands not started yet, waits for the one running (every body's device waits
  // are bounded, and end early once the program is ending), then closes the kept terminal connection.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // False, leaving `reply` untouched, when no command has that name; otherwise the call is queued.
  bool dispatch(const IpcCall& call, const Reply& reply);
  // Once no page is left to answer: the commands not started yet are let go without running.
  void drop_queued();

 private:
  const CommandTable& table_;
  TerminalState state_;
  SerialWorker worker_;  // last: joined before the state goes
};

}  // namespace velmora
