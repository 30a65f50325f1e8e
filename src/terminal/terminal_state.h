#pragma once
// Placeholder until the serial link lands: the kept terminal connection.
namespace velmora {
struct TerminalState {};
}  // namespace velmora
