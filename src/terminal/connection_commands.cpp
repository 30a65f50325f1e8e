// list_terminal_ports, test_terminal_connection, connect_terminal, disconnect_terminal and
// terminal_connection_status. The state transitions are listed in terminal_state.h.
#include <string>
#include <utility>

#include "terminal/com_order.h"
#include "terminal/port_name.h"
#include "terminal/terminal_commands.h"

namespace velmora {
namespace {

// Passed to open_port as the per-call time-out, so it bounds each single read and write on a
// connection opened by test_terminal_connection or connect_terminal, not the whole session.
constexpr std::chrono::milliseconds kConnectionTimeout{1500};

constexpr const char* kNoPort = "لم يتم تحديد منفذ جهاز الدفع";
constexpr const char* kBadSpeed = "سرعة الاتصال غير صحيحة";
constexpr const char* kReadPortBroken = "تعذر قراءة منفذ جهاز الدفع";
constexpr const char* kReadSpeedBroken = "تعذر قراءة سرعة جهاز الدفع";
constexpr const char* kReadConnectionBroken = "تعذر قراءة حالة جهاز الدفع";
constexpr const char* kCloseConnectionBroken = "تعذر الوصول إلى اتصال جهاز الدفع";
constexpr const char* kStoreConnectionBroken = "تعذر حفظ اتصال جهاز الدفع";
constexpr const char* kStorePortBroken = "تعذر حفظ اسم منفذ جهاز الدفع";
constexpr const char* kStoreSpeedBroken = "تعذر حفظ سرعة جهاز الدفع";
constexpr const char* kClearPortBroken = "تعذر تحديث منفذ جهاز الدفع";
constexpr const char* kClearSpeedBroken = "تعذر تحديث سرعة جهاز الدفع";

// The switch falls out to the final return for unknown and for any value not listed, so every kind
// yields a text.
std::string kind_text(SerialPortKind kind) {
  switch (kind) {
    case SerialPortKind::usb:
      return "usb";
    case SerialPortKind::pci:
      return "pci";
    case SerialPortKind::bluetooth:
      return "bluetooth";
    case SerialPortKind::unknown:
      break;
  }
  return "unknown";
}

TerminalPortInfo port_info(SerialPortEntry entry) {
  TerminalPortInfo info;
  info.port_name = std::move(entry.name);
  // A USB port always carries its vendor and product ids; one reported without them is of no known kind.
  const bool usb = entry.kind == SerialPortKind::usb && entry.usb;
  // A usb kind whose details are missing is reported as "unknown" and gets no ids; any other kind
  // goes through kind_text, e.g. pci gives "pci".
  info.port_type = entry.kind == SerialPortKind::usb && !usb ? "unknown" : kind_text(entry.kind);
  if (usb) {
    info.vid = entry.usb->vid;
    info.pid = entry.usb->pid;
    info.serial_number = std::move(entry.usb->serial_number);
    info.manufacturer = std::move(entry.usb->manufacturer);
    info.product = std::move(entry.usb->product);
  }
  return info;
}

}  // namespace

// Each entry is moved in, so its strings are taken over, and the list is sorted once at the end:
// "COM10", "COM2" come out as "COM2", "COM10".
std::vector<TerminalPortInfo> port_records(std::vector<SerialPortEntry> entries) {
  std::vector<TerminalPortInfo> ports;
  ports.reserve(entries.size());
  for (auto& entry : entries) ports.push_back(port_info(std::move(entry)));
  sort_com_order(ports);
  return ports;
}

Result<std::vector<TerminalPortInfo>> list_terminal_ports() {
  auto entries = enumerate_ports();
  // An enumeration failure keeps its cause after a fixed prefix; nothing is sorted or returned
  // then.
  if (!entries) return fail("تعذر قراءة منافذ الاتصال: " + entries.error());
  return port_records(std::move(entries.value()));
}

// Only checks that the port opens at that speed: the connection is released when the function
// returns, which closes the port, and TerminalState is never touched.
Result<std::string> test_terminal_connection(const std::string& port_name, std::uint32_t baud_rate) {
  const std::string port = trim_port_name(port_name);
  if (port.empty()) return fail(kNoPort);
  if (baud_rate == 0) return fail(kBadSpeed);
  const std::string speed = std::to_string(baud_rate);
  auto connection = open_port(port, baud_rate, kConnectionTimeout);
  if (!connection) return fail("تعذر فتح المنفذ " + port + " بسرعة " + speed + ": " + connection.error());
  (void)connection->clear();
  return "تم فتح المنفذ " + port + " بسرعة " + speed + " بنجاح";
}

Result<TerminalConnectionStatus> connect_terminal(TerminalState& state, const std::string& port_name,
                                                  std::uint32_t baud_rate) {
  const std::string port = trim_port_name(port_name);
  if (port.empty()) return fail(kNoPort);
  if (baud_rate == 0) return fail(kBadSpeed);
  const TerminalConnectionStatus connected{true, port, baud_rate};

  {  // The same port and speed already connected: keep it as it is.
    // Holds port_name, then baud_rate, then connection at once; every other step in this file
    // holds one slot at a time, so no other order of these three locks is taken here.
    auto name = state.port_name.lock();
    if (name.broken()) return fail(kReadPortBroken);
    auto speed = state.baud_rate.lock();
    if (speed.broken()) return fail(kReadSpeedBroken);
    // An empty stored name or speed never equals the requested values, so after a disconnect this
    // check always falls through to a fresh open.
    if (name.value() == port && speed.value() == baud_rate) {
      auto kept = state.connection.lock();
      if (kept.broken()) return fail(kReadConnectionBroken);
      // Name and speed can match while no connection is held, e.g. after a failed reopen; that
      // case goes on to open anew.
      if (kept.value().has_value()) return connected;
    }
  }  // released in reverse order: connection, baud_rate, port_name

  {  // Close the old connection before the new open, also when it is on the same port.
    auto kept = state.connection.lock();
    if (kept.broken()) return fail(kCloseConnectionBroken);
    // Ports are held exclusively, so the old connection must be closed first: opening the same
    // port while it is still held would be refused.
    kept.value().reset();
  }

  // If this open fails, the old connection is already gone while port_name and baud_rate keep
  // their old values, so status then reports connected false with the previous name and speed.
  auto opened = open_port(port, baud_rate, kConnectionTimeout);
  if (!opened) {
    return fail("تعذر الاتصال بالمنفذ " + port + " بسرعة " + std::to_string(baud_rate) + ": " + opened.error());
  }
  (void)opened->clear();

  {
    auto kept = state.connection.lock();
    if (kept.broken()) return fail(kStoreConnectionBroken);  // the new connection closes on return
    kept.value() = std::move(opened).value();
  }
  {
    // Name and speed are stored only after the connection, so status shows the new name only once
    // a connection is held.
    auto name = state.port_name.lock();
    if (name.broken()) return fail(kStorePortBroken);
    name.value() = port;
  }
  {
    auto speed = state.baud_rate.lock();
    if (speed.broken()) return fail(kStoreSpeedBroken);
    speed.value() = baud_rate;
  }
  return connected;
}

// Closes first, then clears the name and the speed; with nothing connected each step still
// succeeds and the disconnected status is returned.
Result<TerminalConnectionStatus> disconnect_terminal(TerminalState& state) {
  {
    auto kept = state.connection.lock();
    if (kept.broken()) return fail(kCloseConnectionBroken);
    kept.value().reset();
  }
  {
    auto name = state.port_name.lock();
    if (name.broken()) return fail(kClearPortBroken);
    name.value().reset();
  }
  {
    auto speed = state.baud_rate.lock();
    if (speed.broken()) return fail(kClearSpeedBroken);
    speed.value().reset();
  }
  return TerminalConnectionStatus{false, std::nullopt, std::nullopt};
}

// Each slot is read under its own lock in turn, so the three fields are not one snapshot: a
// connect running between the reads can mix old and new values.
Result<TerminalConnectionStatus> terminal_connection_status(TerminalState& state) {
  TerminalConnectionStatus status;
  {
    auto kept = state.connection.lock();
    if (kept.broken()) return fail(kReadConnectionBroken);
    status.connected = kept.value().has_value();
  }
  {
    auto name = state.port_name.lock();
    if (name.broken()) return fail(kReadPortBroken);
    status.port_name = name.value();
  }
  {
    auto speed = state.baud_rate.lock();
    if (speed.broken()) return fail(kReadSpeedBroken);
    status.baud_rate = speed.value();
  }
  return status;
}

}  // namespace velmora
