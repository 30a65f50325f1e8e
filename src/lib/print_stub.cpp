// Placeholder until the print bridge lands.
#include "lib/commands.h"

namespace velmora {
Result<std::vector<std::string>> list_printers() { return fail("print bridge not built"); }
Result<void> print_raw(const std::string&, const std::vector<std::uint8_t>&) { return fail("print bridge not built"); }
}  // namespace velmora
