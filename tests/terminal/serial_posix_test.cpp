// The Linux serial layer on pseudo-terminals. /dev/ttyS0 may be the kernel console: never opened here.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "pty_pair.h"
#include "terminal/serial_port.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;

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
  EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
}

TEST(SerialPosix, SpeedsWithoutAConstantGoThroughTheArbitrarySpeedInterface) {
  testing::PtyPair pty;
  auto connection = open_port(pty.port(), 12345, milliseconds(100));
  EXPECT_TRUE(connection.ok()) << connection.error();
}

TEST(SerialPosix, APortIsHeldByOneConnectionAtATime) {
  testing::PtyPair pty;
  {
    auto first = open_port(pty.port(), 9600, milliseconds(100));
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = open_port(pty.port(), 9600, milliseconds(100));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Device or resource busy");
  }
  auto after_release = open_port(pty.port(), 9600, milliseconds(100));
  EXPECT_TRUE(after_release.ok()) << after_release.error();
}

TEST(SerialPosix, OpenFailuresCarryTheSystemText) {
  auto missing = open_port("/dev/velmora-no-such-port", 9600, milliseconds(100));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  // A file that is no terminal is refused before anything could be written to it.
  char path[] = "/tmp/velmora-serial-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto plain = open_port(path, 9600, milliseconds(100));
  std::filesystem::remove(path);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "Inappropriate ioctl for device");
}

TEST(SerialPosix, ReadTellsATimeOutApartAndAnswersWhatHasArrived) {
  testing::PtyPair pty;
  auto connection = open_port(pty.port(), 9600, milliseconds(100));
  ASSERT_TRUE(connection.ok()) << connection.error();
  std::uint8_t buffer[4];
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
    EXPECT_FALSE(port.name.starts_with("/dev/tty") && port.name.size() <= 10 && std::isdigit(port.name[8]))
        << port.name;  // /dev/ttyN virtual consoles have no parent device
    EXPECT_EQ(port.usb.has_value(), port.kind == SerialPortKind::usb);
  }
}

}  // namespace
}  // namespace velmora
