// Linux port discovery through libudev. Sysattrs rather than udev properties: without a running udevd
// the properties are empty.
#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "terminal/port_facts.h"
#include "terminal/serial_port.h"

namespace velmora {
namespace {

// One deleter type with an overload for each of the three libudev handle kinds, so every UdevPtr
// releases its handle through the matching unref call.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// A missing attribute (null) becomes nullopt, which stays distinct from an attribute that is
// present but empty.
std::optional<std::string> text_of(const char* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Walks the whole chain of parents up to the root, so a matching subsystem any number of levels up
// counts.
bool has_ancestor_in(udev_device* device, std::string_view subsystem) {
  for (udev_device* up = udev_device_get_parent(device); up != nullptr; up = udev_device_get_parent(up)) {
    const char* own = udev_device_get_subsystem(up);
    if (own != nullptr && subsystem == own) return true;
  }
  return false;
}

TtyDeviceFacts facts_of(udev_device* device) {
  TtyDeviceFacts facts;
  facts.devnode = text_of(udev_device_get_devnode(device));
  facts.sysname = text_of(udev_device_get_sysname(device));
  facts.has_parent = udev_device_get_parent(device) != nullptr;
  facts.type = text_of(udev_device_get_sysattr_value(device, "type"));
  // The USB identity attributes are read from the nearest usb_device ancestor rather than from the
  // tty itself.
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
    facts.under_usb_device = true;
    facts.usb_vendor_id = text_of(udev_device_get_sysattr_value(usb, "idVendor"));
    facts.usb_product_id = text_of(udev_device_get_sysattr_value(usb, "idProduct"));
    facts.usb_serial = text_of(udev_device_get_sysattr_value(usb, "serial"));
    facts.usb_manufacturer = text_of(udev_device_get_sysattr_value(usb, "manufacturer"));
    facts.usb_product = text_of(udev_device_get_sysattr_value(usb, "product"));
  }
  facts.under_pci = has_ancestor_in(device, "pci");
  facts.under_bluetooth = has_ancestor_in(device, "bluetooth");
  return facts;
}

}  // namespace

Result<std::vector<SerialPortEntry>> enumerate_ports() {
  UdevPtr<udev> context(udev_new());
  // When udev_new leaves errno at 0, ENOMEM is reported so the failure still carries a cause.
  if (!context) return fail(std::strerror(errno ? errno : ENOMEM));
  UdevPtr<udev_enumerate> search(udev_enumerate_new(context.get()));
  if (!search) return fail(std::strerror(errno ? errno : ENOMEM));
  // These libudev calls answer a negated errno value on failure, hence strerror(-rc).
  if (int rc = udev_enumerate_add_match_subsystem(search.get(), "tty"); rc < 0) return fail(std::strerror(-rc));
  if (int rc = udev_enumerate_scan_devices(search.get()); rc < 0) return fail(std::strerror(-rc));

  std::vector<SerialPortEntry> ports;
  udev_list_entry* item = nullptr;
  udev_list_entry_foreach(item, udev_enumerate_get_list_entry(search.get())) {
    UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
    // A device that disappeared between the scan and this lookup is skipped rather than failing
    // the whole listing.
    if (!device) continue;
    // port_entry decides from the gathered facts whether the tty is a port; devices it answers
    // none for are left out.
    if (auto entry = port_entry(facts_of(device.get()))) ports.push_back(std::move(*entry));
  }
  return ports;
}

}  // namespace velmora
