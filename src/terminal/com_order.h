#pragma once
// COM order: ports with a COM number by that number, any other pair by the bytes of their names.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "terminal/terminal_records.h"

namespace velmora {

// "COM3", " com3 ", "COM+3", "COMCOM3" and "COM007" give 3; a name with no plain number after the COM
// prefix gives none.
std::optional<std::uint32_t> com_port_number(std::string_view name);

// Whether a goes before b.
bool compare_ports(const TerminalPortInfo& a, const TerminalPortInfo& b);

// Stable: equal ports keep their order. compare_ports is no consistent order when numbered and
// unnumbered names interleave by their bytes; the sort still ends and keeps every port exactly once.
void sort_com_order(std::vector<TerminalPortInfo>& ports);

}  // namespace velmora
