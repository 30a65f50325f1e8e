#pragma once
#include <string>
#include <string_view>

namespace velmora {

// Strips Unicode white space (the White_Space property) from both ends of UTF-8 text. Bytes that do
// not form white space, ill-formed ones included, are kept as they are.
std::string trim_port_name(std::string_view name);

}  // namespace velmora
