/*
 * Checks how a COM number is read from a port name and how ports are ordered by it. Names with a
 * number compare by that number alone, pairs where either lacks one compare by unsigned bytes, and
 * equal ports keep their reported order. The last sort test feeds an inconsistent comparison and
 * checks only that no port is lost or doubled.
 */
#include "terminal/com_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Per the cases: surrounding Unicode white space is trimmed, the prefix matches in any case and
// may repeat, one '+' may precede ASCII digits, and the value must fit 32 bits, so 4294967295 is
// read but 4294967296 is not.
TEST(ComPortNumber, ReadsTheNumberAfterTheComPrefix) {
  const struct {
    std::string name;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"COM3", 3},
      {"com3", 3},
      {"  COM3 \t", 3},
      {"\xC2\xA0"
       "COM3\xE3\x80\x80",
       3},  // no-break and ideographic spaces are white space too
      {"COM+3", 3},
      {"COM007", 7},
      {"COMCOM3", 3},
      {"cOmCoM12", 12},
      {"COM4294967295", 4294967295u},
      {"COM", std::nullopt},
      {"COMCOM", std::nullopt},
      {"COM 3", std::nullopt},
      {"COM-3", std::nullopt},
      {"COM+", std::nullopt},
      {"COM++3", std::nullopt},
      {"COM3A", std::nullopt},
      {"LPT1", std::nullopt},
      {"COM4294967296", std::nullopt},
      {"COM99999999999999999999", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"COM\xD9\xA3", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(com_port_number(c.name), c.number) << c.name;
}

// Only the names matter to the order, so each port gets the placeholder type "unknown" and only
// the names come back.
std::vector<std::string> sorted_names(const std::vector<std::string>& reported) {
  std::vector<TerminalPortInfo> ports;
  for (const auto& name : reported) ports.push_back(TerminalPortInfo{name, "unknown"});
  sort_com_order(ports);
  std::vector<std::string> names;
  for (const auto& port : ports) names.push_back(port.port_name);
  return names;
}

// Byte order would give COM1, COM10, COM2; by number COM10 comes last.
TEST(ComOrder, ListsPortsByComNumberThenByTheBytesOfTheirNames) {
  const struct {
    std::vector<std::string> reported;
    std::vector<std::string> listed;
  } cases[] = {
      {{"COM10", "COM2", "COM1"}, {"COM1", "COM2", "COM10"}},
      {{"COM3", "com3"}, {"COM3", "com3"}},  // equal numbers keep the reported order
      {{"com3", "COM3"}, {"com3", "COM3"}},
      {{"USB0", "COM1"}, {"COM1", "USB0"}},
      {{"COM1", "/dev/x"}, {"/dev/x", "COM1"}},
      {{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0"}, {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_names(c.reported), c.listed);
}

TEST(ComOrder, InconsistentOrdersStillListEveryPortOnce) {
  // COM2 < COM10 by number, COM10 < COM1A and COM1A < COM2 by bytes: a cycle.
  std::vector<std::string> names{"COM10", "COM1A", "COM2", "COM1", "X", "COM003", "com1a", "COM2B"};
  std::vector<std::string> reported;
  // names is rotated in place, so the offsets add up; 40 rounds of 8 give 320 names, each reported
  // in many relative orders.
  for (std::size_t round = 0; round < 40; ++round) {
    std::rotate(names.begin(), names.begin() + static_cast<long>(round % names.size()), names.end());
    reported.insert(reported.end(), names.begin(), names.end());
  }
  auto listed = sorted_names(reported);
  auto expected = reported;
  // Both sides are sorted by bytes, so the check compares contents and counts, not order.
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST(ComOrder, NumberedPortsCompareByNumberOnly) {
  EXPECT_TRUE(compare_ports({"COM2"}, {"COM10"}));
  // Neither is less than the other, which is what lets the sort keep their reported order.
  EXPECT_FALSE(compare_ports({"COM3"}, {"com3"}));
  EXPECT_FALSE(compare_ports({"com3"}, {"COM3"}));
  EXPECT_TRUE(compare_ports({"COM10"}, {"COM1A"}));  // bytes: one of them has no number
  EXPECT_TRUE(compare_ports({"COM"}, {"COM1A"}));    // a prefix is smaller
  // 'Z' is 0x5A, and 0xC3 is the larger byte only when bytes are read unsigned.
  EXPECT_TRUE(compare_ports({"Z"}, {"\xC3\xA9"}));   // bytes compare unsigned
}

}  // namespace
}  // namespace velmora
