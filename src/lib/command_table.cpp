/*
 * Finds a command by a linear scan of the offered rows; the first exact name match wins.
 */
#include "lib/command_table.h"

namespace velmora {

const CommandTable::Run* CommandTable::find(std::string_view name) const {
  for (const Offered& command : offered)
    if (command.name == name) return &command.run;
  return nullptr;
}

}  // namespace velmora
