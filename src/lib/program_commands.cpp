/*
 * Builds the command table from its rows once, on first use.
 */
#include "lib/program_commands.h"

namespace velmora {

const CommandTable& program_command_table() {
  static const CommandTable table(program_command_rows());
  return table;
}

}  // namespace velmora
