// The Linux serial layer on pseudo-terminals. /dev/ttyS0 may be the kernel console: never opened here.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

#include "exact_speed.h"
#include "pty_pair.h"
#include "terminal/serial_port.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;

// Starts from a cooked, flow-controlled line and expects open_port to leave it raw 8N1 at 115200
// with no flow control.
TEST(SerialPosix, OpensRaw8N1AtTheGivenSpeedWithoutFlowControl) {
  testing::PtyPair pty;
  // Start from a cooked line with flow control, as a port left behind by another program might be.
  termios cooked{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &cooked), 0);
  cooked.c_cflag |= PARENB | CSTOPB | CRTSCTS;
  cooked.c_iflag |= IXON | IXOFF | ICRNL;
  cooked.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &cooked), 0);

  auto connection = open_port(pty.port(), 115200, milliseconds(100));
  ASSERT_TRUE(connection.ok()) << connection.error();
  termios line{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), B115200);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // CLOCAL ignores modem lines and CREAD enables the receiver; both must be set.
  EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
}

TEST(SerialPosix, SpeedsWithoutAConstantGoThroughTheArbitrarySpeedInterface) {
  testing::PtyPair pty;
  // 12345 has no B constant, so opening succeeds only if the exact speed can be set.
  auto connection = open_port(pty.port(), 12345, milliseconds(100));
  EXPECT_TRUE(connection.ok()) << connection.error();
}

TEST(SerialPosix, APortIsHeldByOneConnectionAtATime) {
  testing::PtyPair pty;
  {
    auto first = open_port(pty.port(), 9600, milliseconds(100));
    ASSERT_TRUE(first.ok()) << first.error();
    // While the first connection is open a second is refused as busy; once it goes out of scope
    // the port opens again.
    auto second = open_port(pty.port(), 9600, milliseconds(100));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Device or resource busy");
  }
  auto after_release = open_port(pty.port(), 9600, milliseconds(100));
  EXPECT_TRUE(after_release.ok()) << after_release.error();
}

// The failure text open_port is expected to give for a terminal that controls a session.
constexpr const char* kSessionTerminal = "the device is the controlling terminal of a session";

// What open_port answers for `path`: "opened", or the failure's cause.
std::string open_outcome(const std::string& path) {
  // connection converts to true on success, so the outcome is "opened" or the failure's text.
  auto connection = open_port(path, 9600, milliseconds(100));
  return connection ? "opened" : connection.error();
}

TEST(SerialPosix, WhatIsNoTerminalIsRefusedWithTheSystemText) {
  const auto folder = std::filesystem::temp_directory_path();
  // A regular file, /dev/null and a directory all fail the terminal checks, each with the system's
  // text: ENOTTY for the first two, EISDIR for the folder.
  char file[] = "/tmp/velmora-serial-XXXXXX";
  const int fd = ::mkstemp(file);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const struct {
    std::string path;
    const char* cause;
  } cases[] = {
      {"/dev/velmora-no-such-port", "No such file or directory"},
      {file, "Inappropriate ioctl for device"},
      {"/dev/null", "Inappropriate ioctl for device"},
      {folder.string(), "Is a directory"},
  };
  for (const auto& refused : cases) {
    EXPECT_EQ(open_outcome(refused.path), refused.cause) << refused.path;
  }
  // Refused before anything could be written to it.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  std::filesystem::remove(file);
}

// A line's whole setting: the termios the C library shows and the exact speeds behind it.
struct LineSetting {
  termios tio{};
  testing::ExactSpeeds speeds;
};

// The termios is zeroed before tcgetattr so the field-by-field comparison in same_line sees no
// leftover bytes.
LineSetting line_of(int fd) {
  LineSetting line;
  std::memset(&line.tio, 0, sizeof line.tio);
  if (::tcgetattr(fd, &line.tio) != 0) throw std::runtime_error("tcgetattr failed");
  line.speeds = testing::exact_speeds(fd);
  return line;
}

::testing::AssertionResult same_line(const LineSetting& before, const LineSetting& after) {
  const termios& a = before.tio;
  const termios& b = after.tio;
  // Compares termios field by field, then the exact speeds; the failure message reports only the
  // output speed.
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag ||
      a.c_line != b.c_line || std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0 || a.c_ispeed != b.c_ispeed ||
      a.c_ospeed != b.c_ospeed) {
    return ::testing::AssertionFailure() << "the termios changed";
  }
  if (!(before.speeds == after.speeds)) {
    return ::testing::AssertionFailure() << "the speeds changed from " << before.speeds.output << " to "
                                         << after.speeds.output;
  }
  return ::testing::AssertionSuccess();
}

// Who tries to open a session's terminal.
enum class Opener { another_program, the_session_by_name, the_session_by_dev_tty };

struct SessionCase {
  const char* label;
  Opener opener;
};

void PrintTo(const SessionCase& session_case, std::ostream* out) { *out << session_case.label; }

class SessionTerminalRefused : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionTerminalRefused, NothingIsReadWrittenOrChanged) {
  const Opener opener = GetParam().opener;
  // The callback runs in the session leader; for the dev_tty case it opens /dev/tty, the caller's
  // own controlling terminal, instead of the name.
  testing::SessionTerminal session([opener](const std::string& port) {
    return open_outcome(opener == Opener::the_session_by_dev_tty ? "/dev/tty" : port);
  });
  testing::PtyPair& pty = session.pty();
  // Keys typed at the shell's prompt wait for the shell; their echo is the terminal's own.
  pty.terminal_writes(testing::bytes("secret\n"));
  ASSERT_FALSE(pty.terminal_reads(milliseconds(50)).empty());
  const LineSetting before = line_of(pty.slave());

  // Another program opens from the test process; both session cases open from inside the session.
  const std::string outcome = opener == Opener::another_program ? open_outcome(pty.port()) : session.run_in_session();
  EXPECT_EQ(outcome, kSessionTerminal);

  // Seven is the length of secret plus its newline: the open must not have read or discarded them.
  EXPECT_EQ(pty.port_input_pending(), 7) << "the typed line was read";
  EXPECT_TRUE(pty.terminal_reads(milliseconds(100)).empty()) << "something reached the terminal";
  EXPECT_TRUE(same_line(before, line_of(pty.slave())));
}

INSTANTIATE_TEST_SUITE_P(
    SerialPosix, SessionTerminalRefused,
    ::testing::Values(SessionCase{"AShellsTerminalOpenedByAnotherProgram", Opener::another_program},
                      SessionCase{"TheCallersOwnTerminalByItsName", Opener::the_session_by_name},
                      SessionCase{"TheCallersOwnTerminalAsDevTty", Opener::the_session_by_dev_tty}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SerialPosix, ATerminalWhoseSessionHasEndedOpensAndWorks) {
  // Ending the session first leaves the terminal no one's controlling terminal, so it opens like
  // any port and a write reaches the master.
  testing::SessionTerminal session;
  session.end();
  testing::PtyPair& pty = session.pty();
  auto connection = open_port(pty.port(), 9600, milliseconds(100));
  ASSERT_TRUE(connection.ok()) << connection.error();
  ASSERT_TRUE(connection->write_all(testing::bytes("ok")).ok());
  EXPECT_EQ(pty.terminal_reads(milliseconds(100)), testing::bytes("ok"));
}

TEST(SerialPosix, AClosedConnectionPutsBackTheLineItFound) {
  const struct {
    const char* label;
    std::uint32_t exact_speed;  // 0: the B1200 constant
  } cases[] = {{"a cooked line at 1200 baud, 7 bits, odd parity, two stop bits", 0},
               {"the same at 12345 baud, a speed without a constant", 12345}};
  for (const auto& start : cases) {
    SCOPED_TRACE(start.label);
    testing::PtyPair pty(testing::PtyLine::cooked);
    termios unusual{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &unusual), 0);
    // Seven bits, odd parity, two stop bits and hardware flow control, together with the flags and
    // control characters below, make a setting unlike anything open_port writes.
    unusual.c_cflag = (unusual.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    unusual.c_iflag |= IXON | IXOFF | ICRNL | INPCK;
    unusual.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    unusual.c_cc[VMIN] = 5;
    unusual.c_cc[VTIME] = 3;
    unusual.c_cc[VINTR] = 0x01;
    ASSERT_EQ(::cfsetspeed(&unusual, B1200), 0);
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &unusual), 0);
    // Overrides the B1200 speed with the exact one through termios2, so the second case starts at
    // 12345 with no constant.
    if (start.exact_speed != 0) testing::set_exact_speeds(pty.slave(), start.exact_speed);
    const LineSetting before = line_of(pty.slave());

    {
      auto connection = open_port(pty.port(), 9600, milliseconds(100));
      ASSERT_TRUE(connection.ok()) << connection.error();
      const LineSetting open = line_of(pty.slave());
      EXPECT_EQ(open.tio.c_lflag & (ICANON | ECHO), 0u);
      // While open, the line is raw and at 9600, so a matching setting after close can only come
      // from it being put back.
      EXPECT_EQ(open.speeds.output, 9600u);
    }
    // After close the whole termios and both exact speeds match what was there before the open.
    EXPECT_TRUE(same_line(before, line_of(pty.slave())));
  }
}

TEST(SerialPosix, ReadTellsATimeOutApartAndAnswersWhatHasArrived) {
  testing::PtyPair pty;
  auto connection = open_port(pty.port(), 9600, milliseconds(100));
  ASSERT_TRUE(connection.ok()) << connection.error();
  std::uint8_t buffer[4];
  // With nothing waiting the read times out with a count of 0; the six bytes of abcdef then come
  // as 4 (the buffer's size) and 2.
  auto silent = connection->read(buffer);
  EXPECT_EQ(silent.status, SerialRead::Status::timed_out);
  EXPECT_EQ(silent.count, 0u);

  pty.terminal_writes(testing::bytes("abcdef"));
  auto first = connection->read(buffer);
  ASSERT_EQ(first.status, SerialRead::Status::bytes);
  EXPECT_EQ(first.count, 4u);  // at most the buffer's size
  auto rest = connection->read(buffer);
  ASSERT_EQ(rest.status, SerialRead::Status::bytes);
  EXPECT_EQ(rest.count, 2u);
}

TEST(SerialPosix, ClearDiscardsWhatWaits) {
  testing::PtyPair pty;
  auto connection = open_port(pty.port(), 9600, milliseconds(100));
  ASSERT_TRUE(connection.ok()) << connection.error();
  pty.terminal_writes(testing::bytes("stale"));
  // After clear, FIONREAD on the slave shows nothing left.
  ASSERT_TRUE(connection->clear().ok());
  EXPECT_EQ(pty.port_input_pending(), 0);
}

TEST(SerialPosix, WriteAllSendsEverythingOrFailsWithinTheTimeOut) {
  testing::PtyPair pty;
  auto connection = open_port(pty.port(), 9600, milliseconds(100));
  ASSERT_TRUE(connection.ok()) << connection.error();
  const auto message = testing::bytes("VELMORA_PING\r\n");
  ASSERT_TRUE(connection->write_all(message).ok());
  ASSERT_TRUE(connection->flush().ok());
  std::uint8_t got[64];
  // The port is raw, so the master reads exactly the 14 bytes written.
  ASSERT_EQ(::read(pty.master(), got, sizeof got), static_cast<ssize_t>(message.size()));
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + message.size()), message);

  // Nobody reads the terminal side: the pty's buffer fills and a write waits out its time-out.
  std::vector<std::uint8_t> flood(4 * 1024 * 1024, 0x55);
  auto blocked = connection->write_all(flood);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Operation timed out");
}

TEST(SerialPosix, EnumerationListsNoPseudoTerminal) {
  testing::PtyPair pty;
  auto ports = enumerate_ports();
  ASSERT_TRUE(ports.ok()) << ports.error();
  for (const auto& port : ports.value()) {
    EXPECT_NE(port.name, pty.port());
    // /dev/tty is eight characters, so index 8 is the first after it: /dev/tty12 (ten characters)
    // is excluded, while /dev/ttyS0 has S there and may be listed.
    EXPECT_FALSE(port.name.starts_with("/dev/tty") && port.name.size() <= 10 && std::isdigit(port.name[8]))
        << port.name;  // /dev/ttyN virtual consoles have no parent device
    // USB facts come with the USB kind and only with it.
    EXPECT_EQ(port.usb.has_value(), port.kind == SerialPortKind::usb);
  }
}

}  // namespace
}  // namespace velmora
