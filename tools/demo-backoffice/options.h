#pragma once
// The command line of the demo back office.
#include <cstddef>
#include <optional>
#include <string>

namespace velmora::demo {

struct Options {
  int port = 8787;
  std::string data;
  std::size_t products = 0;  // generated products added to every store
  bool hash_password = false;
};

// None for an unknown flag, a missing value or a value out of range.
std::optional<Options> parse_options(int argc, const char* const* argv, Options defaults);

}  // namespace velmora::demo
