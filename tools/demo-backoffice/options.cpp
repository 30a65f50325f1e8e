/*
 * Parses the command line into Options, starting from the caller's defaults. Every flag but
 * --hash-password takes the next argument as its value. Ports and product counts must be plain
 * decimal numbers in range, and any unknown flag, missing value or bad number makes the whole
 * parse fail.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace velmora::demo {
namespace {

// A whole decimal number within [low, high], nothing else around it.
std::optional<long long> whole_number(const std::string& text, long long low, long long high) {
  // A leading sign or space is refused up front because strtoll would accept it: "+5", "-0" and "
  // 5" all fail.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
  char* end = nullptr;
  // errno is cleared so that only this call's ERANGE can fail the check; trailing text such as
  // "8080x" fails on *end.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

// Enough for the largest catalogues a store keeps, with room to spare.
constexpr long long kMostProducts = 1000000;

}  // namespace

std::optional<Options> parse_options(int argc, const char* const* argv, Options options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hash-password") {
      options.hash_password = true;
      continue;
    }
    // A value flag in the last position has no value to take.
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    // A flag given twice keeps its last value: "--port 1 --port 2" gives 2.
    if (arg == "--data") {
      options.data = value;
    } else if (arg == "--port") {
      const auto port = whole_number(value, 0, 65535);
      if (!port) return std::nullopt;
      options.port = static_cast<int>(*port);
    } else if (arg == "--products") {
      const auto count = whole_number(value, 0, kMostProducts);
      if (!count) return std::nullopt;
      options.products = static_cast<std::size_t>(*count);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace velmora::demo
