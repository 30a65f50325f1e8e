#pragma once
// The records the terminal commands answer with; their JSON forms are in terminal_json.cpp.
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// One serial port as list_terminal_ports answers it. The last five fields are set only for USB ports
// (vid and pid always, the three texts when the port reports them).
struct TerminalPortInfo {
  std::string port_name;
  std::string port_type;  // "usb", "pci", "bluetooth" or "unknown"
  std::optional<std::uint16_t> vid;
  std::optional<std::uint16_t> pid;
  std::optional<std::string> serial_number;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
};

struct TerminalConnectionStatus {
  bool connected = false;
  std::optional<std::string> port_name;
  std::optional<std::uint32_t> baud_rate;
};

// The outcome of one successful exchange; a failed exchange is a failure text instead.
struct TerminalWriteResult {
  bool success = true;
  std::string port_name;
  std::uint32_t baud_rate = 0;
  std::string sent_text;
  std::string sent_hex;
  std::uint64_t bytes_written = 0;
  bool response_received = false;
  std::string response_text;
  std::string response_hex;
  std::uint64_t response_bytes = 0;
  std::uint64_t elapsed_ms = 0;
};

}  // namespace velmora
