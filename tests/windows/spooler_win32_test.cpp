// The print commands over the Windows spooler: under Wine its printers are the queues of a private
// cupsd, whose printer is a listener of this test on 127.0.0.1.
#include <winsock2.h>
// winsock2.h before windows.h (pulled in by the header below).
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "print/print_commands.h"
#include "receipt_like_bytes.h"
#include "wine_counterparts.h"

namespace velmora {
namespace {

// Accepts one connection on 127.0.0.1:port and keeps its bytes until the peer closes it.
class OneDelivery {
 public:
  // Winsock is started here and cleaned up in the destructor, and SO_REUSEADDR lets the port be
  // bound again soon after an earlier run. The receiving thread starts only when bind and listen
  // both succeeded.
  explicit OneDelivery(int port) {
    WSADATA data;
    winsock_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL reuse = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    is_listening =
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0;
    if (is_listening) delivery = std::async(std::launch::async, [this] { return receive(); });
  }
  OneDelivery(const OneDelivery&) = delete;
  OneDelivery& operator=(const OneDelivery&) = delete;
  ~OneDelivery() {
    closesocket(listener);  // ends a wait that never got a connection
    // Waits for receive to return before Winsock is cleaned up under it.
    if (delivery.valid()) delivery.wait();
    if (winsock_started) WSACleanup();
  }

  bool listening() const { return is_listening; }
  // Empty when nothing finished within the time. get consumes the future, so bytes yields the
  // delivery only once.
  std::optional<std::vector<std::uint8_t>> bytes(std::chrono::seconds within) {
    if (delivery.wait_for(within) != std::future_status::ready) return std::nullopt;
    return delivery.get();
  }

 private:
  // Takes a single connection and reads until recv returns 0 or fails, so the bytes are complete
  // only after the peer closed its end. A failed accept, as when the destructor closes the
  // listener, gives no bytes.
  std::optional<std::vector<std::uint8_t>> receive() {
    const SOCKET connection = accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    char buffer[8192];
    int got = 0;
    while ((got = recv(connection, buffer, sizeof buffer, 0)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    closesocket(connection);
    return bytes;
  }

  bool winsock_started = false;
  SOCKET listener = INVALID_SOCKET;
  bool is_listening = false;
  std::future<std::optional<std::vector<std::uint8_t>>> delivery;
};

class WindowsSpooler : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing::counterparts_missing();
    if (!missing.empty()) FAIL() << missing;
  }
  // The port of the test's listener, set in the environment by the script that makes the CUPS
  // printer deliver to it.
  static int printer_port() { return std::atoi(std::getenv("VELMORA_TEST_PRINTER_PORT")); }
};

TEST_F(WindowsSpooler, ListsThePrintersSortedOnce) {
  auto names = list_printers();
  ASSERT_TRUE(names.ok()) << names.error();
  // Exact equality: both queues, in sorted order, each listed once.
  EXPECT_EQ(names.value(), (std::vector<std::string>{"Office", "POS-80"}));
}

TEST_F(WindowsSpooler, AReceiptsBytesArriveUnchanged) {
  // The listener must be up before print_raw, since the queue delivers to it.
  OneDelivery printer(printer_port());
  ASSERT_TRUE(printer.listening());
  const auto bytes = test::receipt_like_bytes();
  auto printed = print_raw("POS-80", bytes);
  ASSERT_TRUE(printed.ok()) << printed.error();
  const auto delivered = printer.bytes(std::chrono::seconds(60));
  ASSERT_TRUE(delivered.has_value()) << "nothing reached the printer within 60 s";
  // The sizes are compared first, so a truncation or padding shows as a plain number before the
  // full comparison.
  EXPECT_EQ(delivered->size(), bytes.size());
  EXPECT_TRUE(*delivered == bytes) << "the bytes were changed on the way";
}

TEST_F(WindowsSpooler, AnEmptyBufferIsOneDocumentWithAWriteOfNothing) {
  // An empty buffer must still count as a successful print.
  auto printed = print_raw("Office", {});
  EXPECT_TRUE(printed.ok()) << printed.error();
}

TEST_F(WindowsSpooler, APrinterThatDoesNotExistFailsAtTheOpen) {
  for (const std::string& name :
       {std::string("NO-SUCH-PRINTER"), std::string("طابعة"), std::string("POS-80\0x", 8), std::string()}) {
    auto printed = print_raw(name, {1, 2, 3});
    ASSERT_FALSE(printed.ok()) << "[" << name << "]";
    EXPECT_EQ(printed.error(), "تعذر فتح الطابعة: " + name);
  }
}

}  // namespace
}  // namespace velmora
