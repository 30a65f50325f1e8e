#pragma once
// Placeholder records until the serial link lands.
namespace velmora {
struct TerminalPortInfo {};
struct TerminalConnectionStatus {};
struct TerminalWriteResult {};
}  // namespace velmora
