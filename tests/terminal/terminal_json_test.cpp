/*
 * Checks the JSON form of the terminal records: each record writes its keys in a fixed order and
 * writes every absent optional field as null instead of leaving it out. That is why each dump()
 * can be compared with one exact string.
 */
#include <gtest/gtest.h>

#include "terminal/terminal_commands.h"

namespace velmora {
namespace {

TEST(TerminalJson, RecordsKeepTheirKeyOrderAndWriteNoneAsNull) {
  // Vendor and product ids come out as decimal numbers: 0x0403 is written 1027 and 0x6001 is
  // written 24577.
  TerminalPortInfo usb{"/dev/ttyUSB0", "usb", 0x0403, 0x6001, std::nullopt, "FTDI", "FT232R"};
  EXPECT_EQ(to_json(usb).dump(),
            R"({"port_name":"/dev/ttyUSB0","port_type":"usb","vid":1027,"pid":24577,"serial_number":null,)"
            R"("manufacturer":"FTDI","product":"FT232R"})");
  EXPECT_EQ(to_json(TerminalPortInfo{"/dev/ttyS4", "pci"}).dump(),
            R"({"port_name":"/dev/ttyS4","port_type":"pci","vid":null,"pid":null,"serial_number":null,)"
            R"("manufacturer":null,"product":null})");

  // A default-built status is not connected, and its port and baud rate are both null.
  EXPECT_EQ(to_json(TerminalConnectionStatus{}).dump(), R"({"connected":false,"port_name":null,"baud_rate":null})");
  EXPECT_EQ(to_json(TerminalConnectionStatus{true, "COM3", 9600}).dump(),
            R"({"connected":true,"port_name":"COM3","baud_rate":9600})");

  TerminalWriteResult result{true, "COM3", 9600, "hi", "68 69", 2, true, "ok", "6F 6B", 2, 153};
  EXPECT_EQ(to_json(result).dump(),
            R"({"success":true,"port_name":"COM3","baud_rate":9600,"sent_text":"hi","sent_hex":"68 69",)"
            R"("bytes_written":2,"response_received":true,"response_text":"ok","response_hex":"6F 6B",)"
            R"("response_bytes":2,"elapsed_ms":153})");
}

}  // namespace
}  // namespace velmora
