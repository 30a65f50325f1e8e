// Linux port discovery through libudev. Sysattrs rather than udev properties: without a running udevd
// the properties are empty.
#include <libudev.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "terminal/serial_port.h"

namespace velmora {
namespace {

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::optional<std::string> sysattr(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<std::uint16_t> hex16(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint16_t value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool has_ancestor_in(udev_device* device, std::string_view subsystem) {
  for (udev_device* up = udev_device_get_parent(device); up != nullptr; up = udev_device_get_parent(up)) {
    const char* own = udev_device_get_subsystem(up);
    if (own != nullptr && subsystem == own) return true;
  }
  return false;
}

// 8250-style drivers register every possible port; those with no UART behind them report type 0.
bool is_phantom(udev_device* device) {
  const auto type = sysattr(device, "type");
  return type && *type == "0";
}

SerialPortEntry describe(udev_device* device, const char* node) {
  SerialPortEntry entry;
  entry.name = node;
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
  if (usb != nullptr) {
    const auto vid = hex16(sysattr(usb, "idVendor"));
    const auto pid = hex16(sysattr(usb, "idProduct"));
    if (vid && pid) {
      entry.kind = SerialPortKind::usb;
      entry.usb =
          UsbPortDetails{*vid, *pid, sysattr(usb, "serial"), sysattr(usb, "manufacturer"), sysattr(usb, "product")};
      return entry;
    }
  }
  const char* sysname = udev_device_get_sysname(device);
  if (has_ancestor_in(device, "pci")) {
    entry.kind = SerialPortKind::pci;
  } else if ((sysname != nullptr && std::string_view(sysname).starts_with("rfcomm")) ||
             has_ancestor_in(device, "bluetooth")) {
    entry.kind = SerialPortKind::bluetooth;
  }
  return entry;
}

}  // namespace

Result<std::vector<SerialPortEntry>> enumerate_ports() {
  UdevPtr<udev> context(udev_new());
  if (!context) return fail(std::strerror(errno ? errno : ENOMEM));
  UdevPtr<udev_enumerate> search(udev_enumerate_new(context.get()));
  if (!search) return fail(std::strerror(errno ? errno : ENOMEM));
  if (int rc = udev_enumerate_add_match_subsystem(search.get(), "tty"); rc < 0) return fail(std::strerror(-rc));
  if (int rc = udev_enumerate_scan_devices(search.get()); rc < 0) return fail(std::strerror(-rc));

  std::vector<SerialPortEntry> ports;
  udev_list_entry* item = nullptr;
  udev_list_entry_foreach(item, udev_enumerate_get_list_entry(search.get())) {
    UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
    if (!device) continue;
    // Virtual terminals and pseudo-terminals have no parent device: they are no serial ports.
    if (udev_device_get_parent(device.get()) == nullptr) continue;
    const char* node = udev_device_get_devnode(device.get());
    if (node == nullptr || is_phantom(device.get())) continue;
    ports.push_back(describe(device.get(), node));
  }
  return ports;
}

}  // namespace velmora
