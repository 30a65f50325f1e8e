// The terminal commands over the Windows serial backend, on pseudo-terminals that the Wine prefix
// maps as COM ports, with a terminal answering on the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal/com_order.h"
#include "terminal/serial_win32.h"
#include "terminal/terminal_commands.h"
#include "wine_counterparts.h"

namespace velmora {
namespace {

using testing::answering_port;

// Every test of this fixture fails at once, with the hint from counterparts_missing, when it is
// not run through the script that maps the COM ports and starts the answering terminal.
class WindowsSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing::counterparts_missing();
    if (!missing.empty()) FAIL() << missing;
  }
};

// Only COM3, COM5 and COM12 are checked, since the prefix may list other ports too. The expected
// order COM3, COM5, COM12 is numeric, where plain text order would put COM12 before COM3.
TEST_F(WindowsSerial, ListsTheMappedPortsInComOrder) {
  auto ports = list_terminal_ports();
  ASSERT_TRUE(ports.ok()) << ports.error();
  std::vector<std::string> mapped;
  for (const auto& port : ports.value()) {
    if (port.port_name == "COM3" || port.port_name == "COM5" || port.port_name == "COM12") {
      mapped.push_back(port.port_name);
      // The expected JSON gives a mapped pseudo-terminal the type "unknown" and null for every USB
      // and descriptive field.
      EXPECT_EQ(to_json(port).dump(), R"({"port_name":")" + port.port_name +
                                          R"(","port_type":"unknown","vid":null,"pid":null,)"
                                          R"("serial_number":null,"manufacturer":null,"product":null})");
    }
  }
  EXPECT_EQ(mapped, (std::vector<std::string>{"COM3", "COM5", "COM12"}));
  // The whole list, not only the three mapped ports, must follow compare_ports.
  EXPECT_TRUE(std::is_sorted(ports->begin(), ports->end(), compare_ports));
}

class WindowsSerialSpeed : public WindowsSerial, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(WindowsSerialSpeed, OpensAtTheAskedSpeedEightDataBitsNoParityOneStopBit) {
  const std::uint32_t speed = GetParam();
  const std::string speed_text = std::to_string(speed);
  auto opened = test_terminal_connection(answering_port, speed);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value(), "تم فتح المنفذ COM5 بسرعة " + speed_text + " بنجاح");

  // The terminal reports the line as it sees it from its side of the pty.
  auto line = terminal_write_test(answering_port, speed, std::string("LINE?\r\n"), 3000);
  ASSERT_TRUE(line.ok()) << line.error();
  // The answering side replies with what the pty sees, so at 115200 the expected text is "115200
  // 8N1 flow=none\r\n". That shows the speed, eight data bits, no parity, one stop bit and no flow
  // control all took effect.
  EXPECT_EQ(line->response_text, speed_text + " 8N1 flow=none\r\n");
}

INSTANTIATE_TEST_SUITE_P(Speeds, WindowsSerialSpeed, ::testing::Values(9600u, 19200u, 115200u));

TEST_F(WindowsSerial, BytesGoOutAndTheReplyComesBackUnchanged) {
  // An earlier program left NUL stripping, error-character replacement, parity checks and XON/XOFF
  // on the port; none of it may drop or change a byte of this exchange.
  {
    // The port is opened directly and unshared to plant these settings, then closed again before
    // the command opens it.
    HANDLE port = CreateFileW(L"\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    // Starts from the command's own settings at 4800 and turns on each feature that could strip,
    // replace or hold back a byte.
    DCB dirty = serial_line_settings(4800);
    dirty.fNull = TRUE;
    dirty.fErrorChar = TRUE;
    dirty.ErrorChar = '?';
    dirty.fParity = TRUE;
    dirty.Parity = EVENPARITY;
    dirty.fOutX = TRUE;
    dirty.fInX = TRUE;
    EXPECT_TRUE(SetCommState(port, &dirty)) << GetLastError();
    CloseHandle(port);
  }
  // The NUL bytes test fNull, 11 and 13 are the ASCII XON and XOFF characters, and 3F is the '?'
  // set as ErrorChar. The closing 0D 0A makes the answering port echo the whole message back.
  const std::string message = "00 FF 1B 11 13 3F 80 00 0D 0A";
  auto result = terminal_write_hex(answering_port, 9600, message, 3000);
  ASSERT_TRUE(result.ok()) << result.error();
  // Ten hex pairs means ten bytes each way, and both hex texts must equal the input as written.
  EXPECT_EQ(result->bytes_written, 10u);
  EXPECT_EQ(result->sent_hex, message);
  EXPECT_TRUE(result->response_received);
  EXPECT_EQ(result->response_hex, message);
  EXPECT_EQ(result->response_bytes, 10u);
}

TEST_F(WindowsSerial, TheReplyWindowEndsAtSilenceOrWaitsOutNoReply) {
  // With no message the command sends its own default, which the answering port echoes. Finishing
  // under the 5000 ms limit shows the reply window closed on silence after the echo rather than
  // running its full length.
  auto answered = terminal_write_test(answering_port, 9600, std::nullopt, 5000);
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->response_text, "VELMORA_PING\r\n");
  EXPECT_LT(answered->elapsed_ms, 5000u);

  // SILENT gets no answer, so the call must wait at least its whole 300 ms window and still
  // succeed with nothing received.
  auto silent = terminal_write_test(answering_port, 9600, std::string("SILENT\r\n"), 300);
  ASSERT_TRUE(silent.ok()) << silent.error();
  EXPECT_FALSE(silent->response_received);
  EXPECT_EQ(silent->response_bytes, 0u);
  EXPECT_GE(silent->elapsed_ms, 300u);
}

TEST_F(WindowsSerial, APortHeldByTheKeptConnectionIsRefused) {
  TerminalState state;
  // connect_terminal keeps the port open inside state until disconnect_terminal, which is what
  // makes the second open conflict.
  auto kept = connect_terminal(state, answering_port, 9600);
  ASSERT_TRUE(kept.ok()) << kept.error();
  if (testing::running_under_wine()) {
    // Disconnecting before the skip releases COM5 for the tests that follow.
    EXPECT_TRUE(disconnect_terminal(state).ok());
    GTEST_SKIP() << "Wine opens a COM port a second time although the first open shares nothing";
  }
  auto second = test_terminal_connection(answering_port, 9600);
  ASSERT_FALSE(second.ok());
  // The error starts with the failure text naming port and speed, and the system's cause follows
  // it.
  EXPECT_TRUE(second.error().starts_with("تعذر فتح المنفذ COM5 بسرعة 9600: ")) << second.error();
  EXPECT_TRUE(disconnect_terminal(state).ok());
}

TEST_F(WindowsSerial, AClosedConnectionPutsBackTheLineItFound) {
  const std::wstring path = L"\\\\.\\COM5";
  // Reads the line settings through a fresh open and close, so each read sees what the port keeps
  // once nobody holds it.
  const auto line_now = [&path]() {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(GetCommState(file, &dcb));
    CloseHandle(file);
    return dcb;
  };
  // An unusual line left by someone else: 1200 baud, 7 bits, even parity, two stop bits.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Only data bits, parity and stop bits are changed, so all four compared fields differ from the
  // 9600 8N1 the command opens with.
  DCB unusual = serial_line_settings(1200);
  unusual.ByteSize = 7;
  unusual.Parity = EVENPARITY;
  unusual.StopBits = TWOSTOPBITS;
  ASSERT_TRUE(SetCommState(file, &unusual));
  CloseHandle(file);
  const DCB before = line_now();

  // The command opens at 9600 8N1 and closes again; the close must restore the line it found,
  // which the next four checks compare field by field.
  auto opened = test_terminal_connection(answering_port, 9600);
  ASSERT_TRUE(opened.ok()) << opened.error();

  const DCB after = line_now();
  EXPECT_EQ(after.BaudRate, before.BaudRate);
  EXPECT_EQ(after.ByteSize, before.ByteSize);
  EXPECT_EQ(after.Parity, before.Parity);
  EXPECT_EQ(after.StopBits, before.StopBits);
  // Left as the other tests expect to find it.
  file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DCB plain = serial_line_settings(9600);
  SetCommState(file, &plain);
  CloseHandle(file);
}

TEST_F(WindowsSerial, AMissingPortFailsWithTheSystemsCause) {
  // COM9 is not mapped in the prefix, so the open must fail, and the error must carry more than
  // the prefix: the system's own cause.
  auto opened = test_terminal_connection("COM9", 9600);
  ASSERT_FALSE(opened.ok());
  const std::string prefix = "تعذر فتح المنفذ COM9 بسرعة 9600: ";
  ASSERT_TRUE(opened.error().starts_with(prefix)) << opened.error();
  EXPECT_GT(opened.error().size(), prefix.size());
}

TEST_F(WindowsSerial, ANameThatIsNoComPortNeverReachesAnotherDevice) {
  // A pipe that a careless open would connect to.
  HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\velmora-serial", PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();

  // Each name must be refused with exactly this cause. The NUL case is built with an explicit
  // length so the character after the NUL stays in the string.
  const struct {
    std::string name;
    std::string cause;
  } cases[] = {
      {"PIPE\\velmora-serial", "not a COM port name"},
      {"UNC\\127.0.0.1\\share", "not a COM port name"},
      {"GLOBALROOT\\Device\\NamedPipe\\velmora-serial", "not a COM port name"},
      {"Z:", "not a COM port name"},
      {"COM5/", "not a COM port name"},
      {std::string("COM5\0x", 6), "a port name cannot hold a NUL character"},
      {"velmora-file", "not a COM port"},  // a disk file the prefix names like a device
  };
  for (const auto& [name, cause] : cases) {
    auto opened = test_terminal_connection(name, 9600);
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_EQ(opened.error(), "تعذر فتح المنفذ " + name + " بسرعة 9600: " + cause);
  }

  // No client ever connected: the pipe still waits for its first one.
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // With overlapped I/O, ConnectNamedPipe returns FALSE with ERROR_IO_PENDING only while no client
  // has come. Had any name above reached the pipe, the error would be ERROR_PIPE_CONNECTED
  // instead.
  EXPECT_FALSE(ConnectNamedPipe(pipe, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  CancelIo(pipe);
  CloseHandle(overlapped.hEvent);
  CloseHandle(pipe);
}

TEST(WindowsSerialLineSettings, OnlyTheListedFieldsAreSet) {
  const DCB dcb = serial_line_settings(19200);
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  // Every parity, flow-control, error-character, NUL and abort flag must stay zero, so nothing
  // rewrites or holds back a byte.
  for (const DWORD flag : std::initializer_list<DWORD>{dcb.fParity, dcb.fOutxCtsFlow, dcb.fOutxDsrFlow,
                                                       dcb.fDsrSensitivity, dcb.fTXContinueOnXoff, dcb.fOutX, dcb.fInX,
                                                       dcb.fErrorChar, dcb.fNull, dcb.fAbortOnError})
    EXPECT_EQ(flag, 0u);
  EXPECT_EQ(dcb.ErrorChar, 0);
  EXPECT_EQ(dcb.EofChar, 0);
  EXPECT_EQ(dcb.EvtChar, 0);
  EXPECT_EQ(dcb.XonLim, 0);
  EXPECT_EQ(dcb.XoffLim, 0);
  // Windows refuses a DCB whose XON and XOFF characters are equal (Wine does not check).
  EXPECT_NE(dcb.XonChar, dcb.XoffChar);
}

}  // namespace
}  // namespace velmora
