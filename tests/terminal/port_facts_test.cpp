// Which tty devices the Linux enumeration reports as ports, and of what kind,
// over made-up devices.
#include "terminal/port_facts.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The sysname is what follows the last slash, e.g. ttyUSB0 for /dev/ttyUSB0; has_parent is set
// because a device without one is no port.
TtyDeviceFacts device(std::string node) {
  TtyDeviceFacts facts;
  facts.sysname = node.substr(node.rfind('/') + 1);
  facts.devnode = std::move(node);
  facts.has_parent = true;
  return facts;
}

// Facts of a USB tty; the ids are taken as given, so each case can pass missing, malformed or
// newline-ended ids.
TtyDeviceFacts usb_device(std::optional<std::string> vid, std::optional<std::string> pid) {
  TtyDeviceFacts facts = device("/dev/ttyUSB0");
  facts.under_usb_device = true;
  facts.usb_vendor_id = std::move(vid);
  facts.usb_product_id = std::move(pid);
  return facts;
}

TEST(PortFacts, AUsbPortCarriesItsIdsAndTheTextsItReports) {
  // A trailing newline on the vendor id and trailing white space on the texts are accepted and
  // trimmed, as the expectations below show; 0403 is read as hex.
  TtyDeviceFacts facts = usb_device("0403\n", "6001");
  facts.usb_serial = "A50285BI\n";
  facts.usb_manufacturer = "FTDI ";
  facts.usb_product = "FT232R USB UART";
  facts.under_pci = true;  // USB wins over the host controller's PCI card
  auto entry = port_entry(facts);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name, "/dev/ttyUSB0");
  EXPECT_EQ(entry->kind, SerialPortKind::usb);
  ASSERT_TRUE(entry->usb.has_value());
  EXPECT_EQ(entry->usb->vid, 0x0403);
  EXPECT_EQ(entry->usb->pid, 0x6001);
  EXPECT_EQ(entry->usb->serial_number, "A50285BI");
  EXPECT_EQ(entry->usb->manufacturer, "FTDI");
  EXPECT_EQ(entry->usb->product, "FT232R USB UART");

  // Texts the device does not report stay absent, while an empty product text is kept as an empty
  // string.
  auto bare = port_entry(usb_device("1a86", "7523"));
  ASSERT_TRUE(bare && bare->usb);
  EXPECT_EQ(bare->usb->serial_number, std::nullopt);
  EXPECT_EQ(bare->usb->manufacturer, std::nullopt);
  EXPECT_EQ(bare->usb->product, std::nullopt);
  TtyDeviceFacts empty_texts = usb_device("1a86", "7523");
  empty_texts.usb_product = "";
  EXPECT_EQ(port_entry(empty_texts)->usb->product, "");
}

TEST(PortFacts, AUsbDeviceWithoutBothIdsIsOfAnotherKind) {
  const struct {
    std::optional<std::string> vid, pid;
  } cases[] = {{std::nullopt, "6001"}, {"0403", std::nullopt}, {"", "6001"},
               {"zz03", "6001"},       {"0403", "6001x"},      {"10403", "6001"}};
  // Each case lacks a well-formed id: absent, empty, non-hex, with a trailing letter, or five
  // digits; any such device is unknown and carries no USB facts.
  for (const auto& c : cases) {
    auto entry = port_entry(usb_device(c.vid, c.pid));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->kind, SerialPortKind::unknown) << c.vid.value_or("-") << " " << c.pid.value_or("-");
    EXPECT_FALSE(entry->usb.has_value());
  }
  TtyDeviceFacts on_pci = usb_device(std::nullopt, std::nullopt);
  on_pci.under_pci = true;
  // Without usable ids, a device under PCI is reported as PCI.
  EXPECT_EQ(port_entry(on_pci)->kind, SerialPortKind::pci);
}

TEST(PortFacts, OtherKindsAndWhatIsNoPortAtAll) {
  TtyDeviceFacts pci = device("/dev/ttyS4");
  pci.under_pci = true;
  // A type of 4 counts as a real port, while the phantom below with type 0 is none.
  pci.type = "4\n";
  EXPECT_EQ(port_entry(pci)->kind, SerialPortKind::pci);

  // An rfcomm name alone makes a Bluetooth port; ttyBT0 needs under_bluetooth, and ttyACM0 without
  // USB facts or a tty with no sysname stays unknown.
  EXPECT_EQ(port_entry(device("/dev/rfcomm0"))->kind, SerialPortKind::bluetooth);
  TtyDeviceFacts paired = device("/dev/ttyBT0");
  paired.under_bluetooth = true;
  EXPECT_EQ(port_entry(paired)->kind, SerialPortKind::bluetooth);
  EXPECT_EQ(port_entry(device("/dev/ttyACM0"))->kind, SerialPortKind::unknown);
  TtyDeviceFacts unnamed = device("/dev/ttyX0");
  unnamed.sysname.reset();
  EXPECT_EQ(port_entry(unnamed)->kind, SerialPortKind::unknown);

  TtyDeviceFacts phantom = device("/dev/ttyS1");
  phantom.type = "0\n";
  TtyDeviceFacts console = device("/dev/tty1");
  console.has_parent = false;
  TtyDeviceFacts no_node = device("/dev/ttyS2");
  no_node.devnode.reset();
  TtyDeviceFacts empty_node = device("/dev/ttyS3");
  empty_node.devnode = "";
  // No entry for a zero type, a device without a parent, or a missing or empty node.
  for (const auto& facts : {phantom, console, no_node, empty_node}) EXPECT_FALSE(port_entry(facts).has_value());
}

}  // namespace
}  // namespace velmora
