/*
 * Turns the facts read for one tty device into a port entry, or none for a device without parent
 * or node, or with type "0". A device under a USB device counts as usb only when both ids parse as
 * hex16; otherwise it is classed pci, then bluetooth, else left unknown.
 */
#include "terminal/port_facts.h"

#include <charconv>
#include <string_view>

namespace velmora {
namespace {

// Attribute files end in a newline; some devices pad with spaces.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string value = *text;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

std::optional<std::uint16_t> hex16(const std::optional<std::string>& raw) {
  const auto text = trimmed(raw);
  if (!text || text->empty()) return std::nullopt;
  std::uint16_t value = 0;
  const char* end = text->data() + text->size();
  // Base 16 without a "0x" prefix, and the whole text must be read: "1a86" gives 0x1A86, while
  // "1a86x" or anything above FFFF gives none.
  auto [ptr, ec] = std::from_chars(text->data(), end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SerialPortEntry> port_entry(const TtyDeviceFacts& facts) {
  if (!facts.has_parent || !facts.devnode || facts.devnode->empty()) return std::nullopt;
  // An absent type attribute never equals "0", so such a device is kept; "0\n" is trimmed and
  // matches.
  if (trimmed(facts.type) == "0") return std::nullopt;
  SerialPortEntry entry;
  entry.name = *facts.devnode;
  if (facts.under_usb_device) {
    const auto vid = hex16(facts.usb_vendor_id);
    const auto pid = hex16(facts.usb_product_id);
    // A usb device with a missing or unreadable id falls through to the pci and bluetooth checks.
    if (vid && pid) {
      entry.kind = SerialPortKind::usb;
      entry.usb = UsbPortDetails{*vid, *pid, trimmed(facts.usb_serial), trimmed(facts.usb_manufacturer),
                                 trimmed(facts.usb_product)};
      return entry;
    }
  }
  if (facts.under_pci) {
    entry.kind = SerialPortKind::pci;
  } else if ((facts.sysname && std::string_view(*facts.sysname).starts_with("rfcomm")) || facts.under_bluetooth) {
    entry.kind = SerialPortKind::bluetooth;
  }
  return entry;
}

}  // namespace velmora
