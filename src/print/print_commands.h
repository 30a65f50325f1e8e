#pragma once
// The receipt printer's native commands over the platform spooler. Each answers its value or one Arabic
// failure text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace velmora {

Result<std::vector<std::string>> list_printers();
Result<void> print_raw(const std::string& printer_name, const std::vector<std::uint8_t>& data);

}  // namespace velmora
