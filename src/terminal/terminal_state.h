#pragma once
// The payment terminal's kept connection: the only native state shared between command calls.
//
// Slots, in this order, each behind its own lock (LockedSlot): port_name, connection, baud_rate.
//
// States (as terminal_connection_status sees them):
//   empty      port_name none, connection none,      baud_rate none
//   connected  port_name P,    connection open on P, baud_rate B
//   stale      port_name P,    connection none,      baud_rate B  (P, B of the last successful connect)
//
// Transitions (connection_commands.cpp):
//   start of the process                      -> empty (TerminalState{})
//   connect_terminal(P, B) succeeds            any -> connected(P, B); a different earlier
//                                              connection is closed before the open
//   connect_terminal(P, B) while connected(P,B) unchanged: no close, no reopen, no clear
//   connect_terminal fails at the open         empty -> empty; connected/stale -> stale
//   connect_terminal fails at a name/speed check  unchanged
//   connect_terminal fails on a broken lock    the slots stay as far as the steps before it went
//   disconnect_terminal                        any -> empty (the connection is closed)
//   end of the process                         the connection, if any, closes with the destructor
//
// Invariants: connection holds a port only after a successful open; no lock is held while a port is
// opened; more than one lock is held only by connect_terminal's same-port check, taken in slot order
// (port_name, baud_rate, connection) and released in reverse. A reader may see the slots between two
// steps of a connect or disconnect. A broken slot stays broken: nothing repairs it.
#include <cstdint>
#include <optional>
#include <string>

#include "terminal/locked_slot.h"
#include "terminal/serial_port.h"

namespace velmora {

struct TerminalState {
  LockedSlot<std::optional<std::string>> port_name;
  LockedSlot<std::optional<SerialConnection>> connection;
  LockedSlot<std::optional<std::uint32_t>> baud_rate;
};

}  // namespace velmora
