#pragma once
// The serial-port layer: one interface, one backend per platform (serial_posix.cpp + serial_udev.cpp on
// Linux, serial_win32.cpp on Windows). Every port is opened 8N1, no flow control, DTR and RTS off, for
// exclusive use; one time-out bounds every single read and write. On Linux a name opens only a terminal
// that no session has as its controlling terminal, and a connection puts back at its close the line
// setting it found.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace velmora {

enum class SerialPortKind { usb, pci, bluetooth, unknown };

struct UsbPortDetails {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::optional<std::string> serial_number;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
};

struct SerialPortEntry {
  std::string name;
  SerialPortKind kind = SerialPortKind::unknown;
  std::optional<UsbPortDetails> usb;  // set exactly when kind is usb
};

// One read's outcome: bytes (possibly none), a time-out with no byte, or another failure.
struct SerialRead {
  enum class Status { bytes, timed_out, failed };
  Status status = Status::bytes;
  std::size_t count = 0;
  std::string cause;  // set for timed_out and failed
};

// An open port held exclusively. Releasing the value closes the port.
class SerialConnection {
 public:
  struct Handle;  // defined by the platform backend

  explicit SerialConnection(std::unique_ptr<Handle> handle);
  SerialConnection(SerialConnection&&) noexcept;
  SerialConnection& operator=(SerialConnection&&) noexcept;
  SerialConnection(const SerialConnection&) = delete;
  SerialConnection& operator=(const SerialConnection&) = delete;
  ~SerialConnection();

  // Discards both buffers, aborting pending transfers in both directions.
  Result<void> clear();
  // Answers as soon as at least one byte has arrived, with up to buffer.size() bytes.
  SerialRead read(std::span<std::uint8_t> buffer);
  // Writes every byte; each single write waits at most the time-out.
  Result<void> write_all(std::span<const std::uint8_t> bytes);
  // Waits until everything written has been transmitted.
  Result<void> flush();

 private:
  std::unique_ptr<Handle> handle;
};

Result<std::vector<SerialPortEntry>> enumerate_ports();

Result<SerialConnection> open_port(const std::string& name, std::uint32_t baud_rate, std::chrono::milliseconds timeout);

}  // namespace velmora
