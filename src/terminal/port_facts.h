#pragma once
// One tty device as the Linux enumeration reads it, in plain texts, and the
// port entry made from it. Kept apart from libudev so the rules can be fed
// made-up devices.
#include <optional>
#include <string>

#include "terminal/serial_port.h"

namespace velmora {

struct TtyDeviceFacts {
  std::optional<std::string> devnode;  // "/dev/ttyUSB0"
  std::optional<std::string> sysname;  // "ttyUSB0"
  bool has_parent = false;             // virtual consoles and pseudo-terminals have none
  std::optional<std::string> type;     // the "type" attribute: "0" is an 8250 slot with no UART behind it
  // The usb_device above the port, when there is one, and its attributes as read.
  bool under_usb_device = false;
  std::optional<std::string> usb_vendor_id;  // "idVendor", four hex digits
  std::optional<std::string> usb_product_id;
  std::optional<std::string> usb_serial;
  std::optional<std::string> usb_manufacturer;
  std::optional<std::string> usb_product;
  bool under_pci = false;
  bool under_bluetooth = false;
};

// The port this device is, or none when it is no serial port (no node, no
// parent, a phantom slot). A USB device counts as USB only with both ids.
std::optional<SerialPortEntry> port_entry(const TtyDeviceFacts& facts);

}  // namespace velmora
