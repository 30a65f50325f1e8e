#include "terminal/com_order.h"

#include <string>
#include <utility>

#include "terminal/port_name.h"

namespace velmora {

std::optional<std::uint32_t> com_port_number(std::string_view name) {
  std::string text = trim_port_name(name);
  // Only ASCII matters: no other character upper-cases to C, O, M, "+" or a digit, so a name with any
  // other character gives none either way.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view rest(text);
  if (!rest.starts_with("COM")) return std::nullopt;
  while (rest.starts_with("COM")) rest.remove_prefix(3);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool compare_ports(const TerminalPortInfo& a, const TerminalPortInfo& b) {
  const auto left = com_port_number(a.port_name);
  const auto right = com_port_number(b.port_name);
  if (left && right) return *left < *right;
  // std::string compares as unsigned bytes (char_traits<char>::lt), a prefix first.
  return a.port_name < b.port_name;
}

void sort_com_order(std::vector<TerminalPortInfo>& ports) {
  // Bottom-up merge sort with explicit bounds: unlike std::stable_sort it stays defined for an
  // inconsistent comparison. Taking from the left run unless the right one goes strictly first keeps
  // it stable.
  std::vector<TerminalPortInfo> spare(ports.size());
  for (std::size_t width = 1; width < ports.size(); width *= 2) {
    for (std::size_t low = 0; low < ports.size(); low += 2 * width) {
      const std::size_t mid = std::min(low + width, ports.size());
      const std::size_t high = std::min(low + 2 * width, ports.size());
      std::size_t i = low, j = mid, out = low;
      while (i < mid && j < high)
        spare[out++] = compare_ports(ports[j], ports[i]) ? std::move(ports[j++]) : std::move(ports[i++]);
      while (i < mid) spare[out++] = std::move(ports[i++]);
      while (j < high) spare[out++] = std::move(ports[j++]);
    }
    std::swap(ports, spare);
  }
}

}  // namespace velmora
