// terminal_write_test and terminal_write_hex against a terminal answering on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/program_ending.h"
#include "pty_pair.h"
#include "terminal/terminal_commands.h"

namespace velmora {
namespace {

using testing::bytes;
using testing::PtyPair;
using testing::Responder;

// A device path expected not to exist, so opening it fails with No such file or directory; the hex
// cases use it to show that input checks come before the open.
constexpr const char* kMissing = "/dev/velmora-no-such-port";

// Answers `reply` once the request has fully arrived.
Responder::Answer answer_after(std::size_t request_size, std::vector<std::uint8_t> reply) {
  // Until `request_size` bytes have arrived this answers an empty vector, which Responder takes as
  // not yet answered; the first call that sees enough bytes returns `reply`, and Responder then
  // stops asking.
  return [request_size, reply](const std::vector<std::uint8_t>& received) {
    return received.size() >= request_size ? reply : std::vector<std::uint8_t>{};
  };
}

// A Responder without an answer only records what arrives, so the exchange hears nothing and must
// wait out the whole 300 ms window.
TEST(TerminalWriteTest, SendsTheDefaultProbeAndWaitsTheWholeWindowForSilence) {
  PtyPair pty;
  Responder terminal(pty.master(), nullptr);
  // The port is given with spaces around it; port_name must still come back as the bare name.
  auto result = terminal_write_test(" " + pty.port() + " ", 9600, std::nullopt, 300);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->port_name, pty.port());
  EXPECT_EQ(result->baud_rate, 9600u);
  EXPECT_EQ(result->sent_text, "VELMORA_PING\r\n");
  // 14 bytes: the twelve characters of the probe plus CR and LF.
  EXPECT_EQ(result->bytes_written, 14u);
  EXPECT_EQ(result->sent_hex, "56 45 4C 4D 4F 52 41 5F 50 49 4E 47 0D 0A");
  EXPECT_FALSE(result->response_received);
  EXPECT_EQ(result->response_text, "");
  EXPECT_EQ(result->response_hex, "");
  EXPECT_EQ(result->response_bytes, 0u);
  EXPECT_GE(result->elapsed_ms, 300u);
  EXPECT_LT(result->elapsed_ms, 300u + 1000u);  // the window, one read time-out and a pause; never much more
  EXPECT_EQ(terminal.wait_for_bytes(14), bytes("VELMORA_PING\r\n"));
}

TEST(TerminalWriteTest, AShortReplyEndsTheCollectionLongBeforeTheWindow) {
  PtyPair pty;
  // Replies with three bytes once the whole 14-byte default probe is in; the 10 s window makes an
  // early end plain to see.
  Responder terminal(pty.master(), answer_after(14, {0x06, 0x4F, 0x4B}));
  auto result = terminal_write_test(pty.port(), 115200, std::nullopt, 10000);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->response_received);
  EXPECT_EQ(result->response_bytes, 3u);
  EXPECT_EQ(result->response_hex, "06 4F 4B");
  EXPECT_EQ(result->response_text, "\x06OK");
  // Ended by the line falling silent just after the reply (one 100 ms read and a pause), not by the window.
  EXPECT_LT(result->elapsed_ms, 1000u);
  // The port is closed before the command answers.
  EXPECT_TRUE(open_port(pty.port(), 9600, std::chrono::milliseconds(100)).ok());
}

TEST(TerminalWriteTest, AnArabicMessageIsSentAsItsUtf8Bytes) {
  PtyPair pty;
  const std::string message = "مرحبا";  // five letters, ten bytes
  // The terminal sends the same ten bytes back, so response_text also checks that a multi-byte
  // reply decodes.
  Responder terminal(pty.master(), answer_after(10, bytes(message)));
  auto result = terminal_write_test(pty.port(), 9600, message, 2000);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->sent_text, message);
  EXPECT_EQ(result->bytes_written, 10u);
  EXPECT_EQ(result->sent_hex, "D9 85 D8 B1 D8 AD D8 A8 D8 A7");
  EXPECT_EQ(result->response_text, message);
  EXPECT_EQ(terminal.wait_for_bytes(10), bytes(message));
}

TEST(TerminalWriteTest, AnIllFormedReplyComesBackWholeInHex) {
  PtyPair pty;
  // Trace of the expected text: 41 is A; FF is never valid UTF-8 and becomes U+FFFD (EF BF BD); C3
  // opens a sequence but 28 is no continuation, so C3 becomes U+FFFD and 28 stays as (; the E2 82
  // cut off at the end becomes one more U+FFFD. The hex keeps all six bytes.
  Responder terminal(pty.master(), answer_after(2, {0x41, 0xFF, 0xC3, 0x28, 0xE2, 0x82}));
  auto result = terminal_write_test(pty.port(), 9600, "  ", std::nullopt);  // spaces are sent as they are
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->bytes_written, 2u);
  EXPECT_EQ(result->response_hex, "41 FF C3 28 E2 82");
  EXPECT_EQ(result->response_bytes, 6u);
  EXPECT_EQ(result->response_text, "A\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD");
}

TEST(TerminalWriteTest, FailuresNameTheStepThePortAndTheCause) {
  PtyPair pty;
  const struct {
    std::string port;
    std::uint32_t baud;
    std::optional<std::string> message;
    std::string failure;
  } cases[] = {
      {"  ", 0, std::nullopt, "لم يتم تحديد منفذ جهاز الدفع"},
      {pty.port(), 0, std::string(), "سرعة الاتصال غير صحيحة"},
      {pty.port(), 9600, std::string(), "رسالة الاختبار فارغة"},
      {kMissing, 9600, std::nullopt,
       "تعذر فتح المنفذ " + std::string(kMissing) + " بسرعة 9600: No such file or directory"},
  };
  // The checks run in a fixed order: the first case also has a zero speed but fails on the blank
  // port, and the second also has an empty message but fails on the speed.
  for (const auto& c : cases) {
    auto result = terminal_write_test(c.port, c.baud, c.message, 100);
    ASSERT_FALSE(result.ok()) << c.failure;
    EXPECT_EQ(result.error(), c.failure);
  }
}

TEST(TerminalWriteTest, AWriteThatCannotFinishFailsWithTheSendText) {
  PtyPair pty;  // nobody reads the terminal side, so the pty's buffer fills
  // Four MiB is far more than the pty buffer holds, so the write cannot finish within its time-out
  // and the failure names the sending step.
  auto result = terminal_write_test(pty.port(), 9600, std::string(4 * 1024 * 1024, 'x'), 100);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "تعذر إرسال بيانات الاختبار إلى " + pty.port() + ": Operation timed out");
}

TEST(TerminalWriteTest, APortHeldByTheKeptConnectionFailsAtTheOpen) {
  PtyPair pty;
  TerminalState state;
  // The kept connection holds the port, so both one-off exchanges fail at their open with busy;
  // the hex command's text names no speed.
  ASSERT_TRUE(connect_terminal(state, pty.port(), 9600).ok());
  auto test = terminal_write_test(pty.port(), 9600, std::nullopt, 100);
  ASSERT_FALSE(test.ok());
  EXPECT_EQ(test.error(), "تعذر فتح المنفذ " + pty.port() + " بسرعة 9600: Device or resource busy");
  auto hex = terminal_write_hex(pty.port(), 9600, "00", 100);
  ASSERT_FALSE(hex.ok());
  EXPECT_EQ(hex.error(), "تعذر فتح المنفذ " + pty.port() + ": Device or resource busy");
  // The exchanges neither used nor closed the kept connection.
  auto status = terminal_connection_status(state);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->connected);
}

TEST(TerminalWriteHex, SendsTheParsedBytesAndDumpsThemCanonically) {
  PtyPair pty;
  Responder terminal(pty.master(), answer_after(3, {0x90, 0x00}));
  // Cleaning drops both prefix spellings and the white space, leaving 0a1bff, which parses to 0A
  // 1B FF; the dump is upper case whatever case was typed.
  auto result = terminal_write_hex(pty.port(), 9600, "0x0a 0X1b\r\nff", 2000);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->sent_text, "");
  EXPECT_EQ(result->sent_hex, "0A 1B FF");
  EXPECT_EQ(result->bytes_written, 3u);
  EXPECT_EQ(result->response_hex, "90 00");
  EXPECT_EQ(terminal.wait_for_bytes(3), (std::vector<std::uint8_t>{0x0A, 0x1B, 0xFF}));
}

TEST(TerminalWriteHex, RefusesBadInputBeforeOpeningAnything) {
  // The port does not exist: every failure below comes before the open.
  const struct {
    std::string port;
    std::uint32_t baud;
    std::string hex;
    std::string failure;
  } cases[] = {
      {" ", 0, "zz", "لم يتم تحديد منفذ الجهاز"},
      {kMissing, 0, "zz", "سرعة الاتصال غير صحيحة"},
      {kMissing, 9600, " \t\r\n ", "بيانات HEX فارغة"},
      {kMissing, 9600, "0x", "بيانات HEX فارغة"},
      {kMissing, 9600, "ABC", "HEX غير صحيح: عدد الأحرف يجب أن يكون زوجيًا"},
      {kMissing, 9600, "0G", "HEX غير صحيح عند الموضع 0"},
      {kMissing, 9600, "00 1G", "HEX غير صحيح عند الموضع 2"},
      {kMissing, 9600, "0 x41", "HEX غير صحيح عند الموضع 0"},
      {kMissing, 9600, "41+A", "HEX غير صحيح عند الموضع 2"},
      {kMissing, 9600, "-A", "HEX غير صحيح عند الموضع 0"},
      {kMissing, 9600, "4\xC3\xA9", "HEX غير صحيح: عدد الأحرف يجب أن يكون زوجيًا"},
      {kMissing, 9600, "0A \xD8\xA7", "HEX غير صحيح عند الموضع 2"},
      {kMissing, 9600,
       "4\xC3\xA9"
       "0",
       "HEX غير صحيح عند الموضع 0"},
      {kMissing, 9600, "\xFF\xFE", "HEX غير صحيح عند الموضع 0"},
      {kMissing, 9600, "0A", "تعذر فتح المنفذ " + std::string(kMissing) + ": No such file or directory"},
  };
  // Offsets count bytes of the cleaned input: 00 1G cleans to 001G and fails at 2, 0 x41 keeps its
  // 0x and fails at 0, and 4 followed by a two-byte character is three bytes, so odd. Only the
  // last case is well formed and so reaches the open.
  for (const auto& c : cases) {
    auto result = terminal_write_hex(c.port, c.baud, c.hex, std::nullopt);
    ASSERT_FALSE(result.ok()) << c.hex;
    EXPECT_EQ(result.error(), c.failure) << c.hex;
  }
}

// Once the window has closed nobody waits for the terminal's reply: an exchange waiting out a 10 s
// window on a silent line answers soon after. In a process of its own: the end is never undone.
TEST(TerminalWriteTestDeathTest, AnExchangeWaitingOnASilentLineEndsSoonOnceTheProgramIsEnding) {
  // The child runs threads (the Responder's reader and the closing thread), which the threadsafe
  // style is meant for.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passes only if the exchange answers without error or reply between 300 and 2000 ms; std::_Exit
  // ends the child at once without exit handlers, and stderr must carry the answered-after line.
  EXPECT_EXIT(
      {
        PtyPair pty;
        Responder terminal(pty.master(), nullptr);
        std::thread closing([] {
          // Fires well inside the 10 s window, so an answer near 300 ms shows the wait was cut
          // short, not served out.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          begin_program_ending();
        });
        const auto began = std::chrono::steady_clock::now();
        auto result = terminal_write_test(pty.port(), 9600, std::nullopt, 10000);
        const auto took = std::chrono::steady_clock::now() - began;
        closing.join();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        std::fprintf(stderr, "answered after %lld ms: %s\n", static_cast<long long>(ms),
                     result.ok() ? "no reply" : result.error().c_str());
        std::_Exit(result.ok() && !result->response_received && ms >= 300 && ms < 2000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "answered after");
}

}  // namespace
}  // namespace velmora
