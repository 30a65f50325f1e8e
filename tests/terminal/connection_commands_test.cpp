// The five connection commands on pseudo-terminals, and the kept connection in TerminalState.
#include <termios.h>

#include <gtest/gtest.h>

#include <tuple>

#include "pty_pair.h"
#include "terminal/com_order.h"
#include "terminal/terminal_commands.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;

// No such device node is expected, so opening it fails with the system's "No such file or
// directory" text that the expected messages end with.
constexpr const char* kMissing = "/dev/velmora-no-such-port";

// ASSERT_TRUE here returns only from this helper; the calling test runs on after a failed status.
void expect_status(const Result<TerminalConnectionStatus>& status, bool connected, std::optional<std::string> port,
                   std::optional<std::uint32_t> baud) {
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->connected, connected);
  EXPECT_EQ(status->port_name, port);
  EXPECT_EQ(status->baud_rate, baud);
}

// A successful open at 9600 within 100 ms is taken as proof that nothing still holds the port; a
// kept connection makes this open fail as busy.
bool port_is_free(const std::string& port) { return open_port(port, 9600, milliseconds(100)).ok(); }

TEST(TestTerminalConnection, OpensTheTrimmedPortAndClosesItAgain) {
  testing::PtyPair pty;
  // Spaces, a tab and a line feed are trimmed: the expected text names the bare port, and the port
  // is free afterwards, so the command closes what it opened.
  auto answer = test_terminal_connection("  " + pty.port() + "\t\n", 9600);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), "تم فتح المنفذ " + pty.port() + " بسرعة 9600 بنجاح");
  EXPECT_TRUE(port_is_free(pty.port()));
}

// The port is checked before the speed, so a blank port with speed 0 gets the port message; a
// failed open names the trimmed port, the speed and the system's error after a colon.
TEST(TestTerminalConnection, RefusesBeforeOpeningAndNamesPortSpeedAndCause) {
  testing::PtyPair pty;
  const struct {
    std::string port;
    std::uint32_t baud;
    std::string failure;
  } cases[] = {
      {"   ", 9600, "لم يتم تحديد منفذ جهاز الدفع"},
      {" \t ", 0, "لم يتم تحديد منفذ جهاز الدفع"},  // the port check comes first
      {pty.port(), 0, "سرعة الاتصال غير صحيحة"},
      {" " + std::string(kMissing) + " ", 9600,
       "تعذر فتح المنفذ " + std::string(kMissing) + " بسرعة 9600: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto answer = test_terminal_connection(c.port, c.baud);
    ASSERT_FALSE(answer.ok()) << c.port;
    EXPECT_EQ(answer.error(), c.failure);
  }
}

TEST(ConnectTerminal, KeepsTheConnectionUntilDisconnected) {
  testing::PtyPair pty;
  TerminalState state;
  expect_status(terminal_connection_status(state), false, std::nullopt, std::nullopt);
  expect_status(connect_terminal(state, " " + pty.port() + " ", 9600), true, pty.port(), 9600u);
  expect_status(terminal_connection_status(state), true, pty.port(), 9600u);

  // While it is kept, the port is held: the test command fails at its open.
  auto held = test_terminal_connection(pty.port(), 9600);
  // The kept connection holds the port, so a second open by the test command fails with the busy
  // error.
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error(), "تعذر فتح المنفذ " + pty.port() + " بسرعة 9600: Device or resource busy");

  // Disconnecting clears the port and the speed, not only the connected flag.
  expect_status(disconnect_terminal(state), false, std::nullopt, std::nullopt);
  expect_status(terminal_connection_status(state), false, std::nullopt, std::nullopt);
  EXPECT_TRUE(port_is_free(pty.port()));
}

TEST(ConnectTerminal, TheSamePortAndSpeedAgainNeitherReopensNorClears) {
  testing::PtyPair pty;
  TerminalState state;
  expect_status(connect_terminal(state, pty.port(), 9600), true, pty.port(), 9600u);
  // Seven bytes written from the terminal side wait unread on the port; reconnecting with the same
  // port and speed must leave them there.
  pty.terminal_writes(testing::bytes("pending"));
  expect_status(connect_terminal(state, pty.port(), 9600), true, pty.port(), 9600u);
  EXPECT_EQ(pty.port_input_pending(), 7);  // a reopen would have cleared the buffers

  // Another speed on the same port: closed, reopened at the new speed, cleared.
  expect_status(connect_terminal(state, pty.port(), 19200), true, pty.port(), 19200u);
  EXPECT_EQ(pty.port_input_pending(), 0);
  termios line{};
  // The line settings read through the pty show 19200, so the new speed reached the line and was
  // not only stored.
  ASSERT_EQ(::tcgetattr(pty.slave(), &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), B19200);
}

TEST(ConnectTerminal, AFailedOpenClosesTheOldConnectionAndLeavesItStale) {
  testing::PtyPair pty;
  TerminalState state;
  expect_status(connect_terminal(state, pty.port(), 9600), true, pty.port(), 9600u);

  // The old connection is closed before the new port is tried, so a failed open leaves nothing
  // connected; this text starts differently from the test command's.
  auto failed = connect_terminal(state, kMissing, 4800);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "تعذر الاتصال بالمنفذ " + std::string(kMissing) + " بسرعة 4800: No such file or directory");
  // Stale: not connected, yet the old port and speed are still reported.
  expect_status(terminal_connection_status(state), false, pty.port(), 9600u);
  EXPECT_TRUE(port_is_free(pty.port()));

  // From stale, the same port and speed as stored opens again: there is no connection to keep.
  expect_status(connect_terminal(state, pty.port(), 9600), true, pty.port(), 9600u);
  expect_status(terminal_connection_status(state), true, pty.port(), 9600u);
}

// A blank name and a zero speed are refused before the state is touched, so the kept connection
// survives both.
TEST(ConnectTerminal, NameAndSpeedChecksLeaveTheStateAlone) {
  testing::PtyPair pty;
  TerminalState state;
  expect_status(connect_terminal(state, pty.port(), 9600), true, pty.port(), 9600u);
  // Both tuples need the same element types for the braced list to deduce one type, hence
  // std::string(" ") and the u suffixes.
  for (auto [port, baud, failure] : {std::tuple{std::string(" "), 9600u, "لم يتم تحديد منفذ جهاز الدفع"},
                                     std::tuple{pty.port(), 0u, "سرعة الاتصال غير صحيحة"}}) {
    auto answer = connect_terminal(state, port, baud);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), failure);
  }
  expect_status(terminal_connection_status(state), true, pty.port(), 9600u);
}

TEST(DisconnectTerminal, WithNothingConnectedAnswersDisconnected) {
  TerminalState state;
  auto status = disconnect_terminal(state);
  expect_status(status, false, std::nullopt, std::nullopt);
  // The dumped text is compared, so the unset port and speed must appear as null rather than be
  // left out.
  EXPECT_EQ(to_json(status.value()).dump(), R"({"connected":false,"port_name":null,"baud_rate":null})");
}

// Runs on the machine's real ports, so only relations are checked: the same count as
// enumerate_ports, no neighbour pair out of order, and ids present just for usb ports.
TEST(ListTerminalPorts, AnswersEveryReportedPortInComOrder) {
  auto listed = list_terminal_ports();
  auto reported = enumerate_ports();
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_TRUE(reported.ok());
  ASSERT_EQ(listed->size(), reported->size());
  // Checks that the later port is not less than the earlier one, which allows equal neighbours.
  for (std::size_t i = 1; i < listed->size(); ++i)
    EXPECT_FALSE(compare_ports(listed.value()[i], listed.value()[i - 1]));
  for (const auto& port : listed.value()) {
    EXPECT_EQ(port.vid.has_value(), port.port_type == "usb");
    EXPECT_EQ(port.pid.has_value(), port.port_type == "usb");
  }
}

// Builds an enumeration entry; the USB details default to none for the other kinds.
SerialPortEntry entry(std::string name, SerialPortKind kind, std::optional<UsbPortDetails> usb = std::nullopt) {
  return SerialPortEntry{std::move(name), kind, std::move(usb)};
}

// The records as the pages receive them, for made-up enumerations.
TEST(ListTerminalPorts, RecordsEveryKindWithTheUsbDetailsOnlyForUsbPortsInComOrder) {
  std::vector<SerialPortEntry> entries;
  // 0x0403 and 0x6001 appear in the answer as 1027 and 24577.
  entries.push_back(entry("COM10", SerialPortKind::usb, UsbPortDetails{0x0403, 0x6001, "A50285BI", "FTDI", "FT232R"}));
  // The unset serial and manufacturer become null, while the empty product stays an empty string.
  entries.push_back(entry("COM2", SerialPortKind::usb, UsbPortDetails{0x1a86, 0x7523, std::nullopt, std::nullopt, ""}));
  entries.push_back(entry("COM9", SerialPortKind::pci));
  entries.push_back(entry("/dev/rfcomm0", SerialPortKind::bluetooth));
  entries.push_back(entry("COM1", SerialPortKind::unknown));
  entries.push_back(entry("COM3", SerialPortKind::usb));  // reported as USB but without its ids
  Json answered = Json::array();
  // Per the expected records, a USB entry without details is answered as type unknown, and
  // /dev/rfcomm0 comes first because '/' sorts before 'C' by bytes.
  for (const auto& record : port_records(std::move(entries))) answered.push_back(to_json(record));
  EXPECT_EQ(answered, Json::parse(R"([
    {"port_name":"/dev/rfcomm0","port_type":"bluetooth","vid":null,"pid":null,"serial_number":null,"manufacturer":null,"product":null},
    {"port_name":"COM1","port_type":"unknown","vid":null,"pid":null,"serial_number":null,"manufacturer":null,"product":null},
    {"port_name":"COM2","port_type":"usb","vid":6790,"pid":29987,"serial_number":null,"manufacturer":null,"product":""},
    {"port_name":"COM3","port_type":"unknown","vid":null,"pid":null,"serial_number":null,"manufacturer":null,"product":null},
    {"port_name":"COM9","port_type":"pci","vid":null,"pid":null,"serial_number":null,"manufacturer":null,"product":null},
    {"port_name":"COM10","port_type":"usb","vid":1027,"pid":24577,"serial_number":"A50285BI","manufacturer":"FTDI","product":"FT232R"}
  ])"))
      << answered.dump(1);
  // No entries give no records.
  EXPECT_EQ(port_records({}).size(), 0u);
}

// Names the three TerminalState members a test can break.
enum class Slot { port_name, connection, baud_rate };

void provoke_break(TerminalState& state, Slot slot) {
  switch (slot) {
    case Slot::port_name:
      state.port_name.provoke_break_for_testing();
      break;
    case Slot::connection:
      state.connection.provoke_break_for_testing();
      break;
    case Slot::baud_rate:
      state.baud_rate.provoke_break_for_testing();
      break;
  }
}

// A break on one slot makes connect, status and disconnect each fail with a text fixed per slot
// and command; with the same port and speed already connected, connect answers the status-read
// text instead of the connection-access text.
TEST(TerminalStateLocks, ABrokenSlotGivesItsTextAndIsNeverRepaired) {
  testing::PtyPair pty;
  const struct {
    Slot slot;
    bool connected_first;  // the same port and speed already connected
    std::string connect, disconnect, status;
  } cases[] = {
      {Slot::port_name, false, "تعذر قراءة منفذ جهاز الدفع", "تعذر تحديث منفذ جهاز الدفع",
       "تعذر قراءة منفذ جهاز الدفع"},
      {Slot::baud_rate, false, "تعذر قراءة سرعة جهاز الدفع", "تعذر تحديث سرعة جهاز الدفع",
       "تعذر قراءة سرعة جهاز الدفع"},
      {Slot::connection, false, "تعذر الوصول إلى اتصال جهاز الدفع", "تعذر الوصول إلى اتصال جهاز الدفع",
       "تعذر قراءة حالة جهاز الدفع"},
      {Slot::connection, true, "تعذر قراءة حالة جهاز الدفع", "تعذر الوصول إلى اتصال جهاز الدفع",
       "تعذر قراءة حالة جهاز الدفع"},
  };
  for (const auto& c : cases) {
    TerminalState state;
    if (c.connected_first) expect_status(connect_terminal(state, pty.port(), 9600), true, pty.port(), 9600u);
    provoke_break(state, c.slot);
    // A second round with the same texts shows that failing did not repair the slot.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto connect = connect_terminal(state, pty.port(), 9600);
      ASSERT_FALSE(connect.ok());
      EXPECT_EQ(connect.error(), c.connect);
      auto status = terminal_connection_status(state);
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.status);
      auto disconnect = disconnect_terminal(state);
      ASSERT_FALSE(disconnect.ok());
      EXPECT_EQ(disconnect.error(), c.disconnect);
    }
  }
}

TEST(TerminalStateLocks, AnUnbrokenSlotIsUnaffectedByAnotherOnesBreak) {
  testing::PtyPair pty;
  TerminalState state;
  expect_status(connect_terminal(state, pty.port(), 9600), true, pty.port(), 9600u);
  state.baud_rate.provoke_break_for_testing();
  // disconnect gets as far as the broken slot: the connection is closed and the name cleared.
  auto disconnect = disconnect_terminal(state);
  ASSERT_FALSE(disconnect.ok());
  EXPECT_EQ(disconnect.error(), "تعذر تحديث سرعة جهاز الدفع");
  EXPECT_TRUE(port_is_free(pty.port()));
  // Reading the name slot directly shows it unbroken and holding no name, so the speed slot's
  // break did not spread to it.
  auto name = state.port_name.lock();
  EXPECT_FALSE(name.broken());
  EXPECT_EQ(name.value(), std::nullopt);
}

}  // namespace
}  // namespace velmora
