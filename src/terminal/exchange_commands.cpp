// terminal_write_test and terminal_write_hex: one exchange on a port opened for that call alone.
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "terminal/hex_text.h"
#include "terminal/port_name.h"
#include "terminal/reply_window.h"
#include "terminal/terminal_commands.h"

namespace velmora {
namespace {

// Bounds the open and each single read and write; in collect_reply a reply counts as finished
// after one read waits these 100 ms with no byte.
constexpr std::chrono::milliseconds kExchangeTimeout{100};
// Used only when no message is given; a given empty message is refused, not replaced.
constexpr const char* kDefaultMessage = "VELMORA_PING\r\n";
constexpr const char* kBadSpeed = "سرعة الاتصال غير صحيحة";

// The texts of the steps that differ between the two commands.
struct ExchangeTexts {
  // The test command's text names the speed, the hex command's does not; both get the port and the
  // cause.
  std::string (*open_failed)(const std::string& port, std::uint32_t baud, const std::string& cause);
  const char* write_failed;  // followed by "{port}: {cause}"
  const char* flush_failed;
};

std::string test_open_failed(const std::string& port, std::uint32_t baud, const std::string& cause) {
  return "تعذر فتح المنفذ " + port + " بسرعة " + std::to_string(baud) + ": " + cause;
}
std::string hex_open_failed(const std::string& port, std::uint32_t, const std::string& cause) {
  return "تعذر فتح المنفذ " + port + ": " + cause;
}

constexpr ExchangeTexts kTestTexts{test_open_failed, "تعذر إرسال بيانات الاختبار إلى ",
                                   "تعذر تفريغ Buffer الإرسال على "};
constexpr ExchangeTexts kHexTexts{hex_open_failed, "فشل إرسال HEX إلى ", "فشل Flush على "};

// Views the string's own bytes with no copy; the text must outlive the span, as it does in
// terminal_write_test until exchange returns.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// From the open on: the connection is released, and the port closed, on every way out.
Result<TerminalWriteResult> exchange(const std::string& port, std::uint32_t baud, const std::string& sent_text,
                                     std::span<const std::uint8_t> sent, std::chrono::milliseconds window,
                                     const ExchangeTexts& texts) {
  // The connection lives only in this call, so every return below closes the port.
  auto connection = open_port(port, baud, kExchangeTimeout);
  if (!connection) return fail(texts.open_failed(port, baud, connection.error()));
  (void)connection->clear();
  // Writes are made only after clear has dropped anything pending, so the reply read later holds
  // only bytes that arrived after it.
  if (auto written = connection->write_all(sent); !written) {
    return fail(texts.write_failed + port + ": " + written.error());
  }
  if (auto flushed = connection->flush(); !flushed) return fail(texts.flush_failed + port + ": " + flushed.error());
  // Flush has waited for transmission first, so the reply window starts only once the bytes are on
  // the line.
  auto reply = collect_reply(connection.value(), window);
  if (!reply) return fail("فشل قراءة الرد من " + port + ": " + reply.error());

  TerminalWriteResult result;
  result.port_name = port;
  result.baud_rate = baud;
  result.sent_text = sent_text;
  result.sent_hex = hex_dump(sent);
  result.bytes_written = sent.size();
  // Any byte counts as a reply, even one that is not valid UTF-8.
  result.response_received = !reply->bytes.empty();
  // response_text replaces ill-formed UTF-8, while response_hex keeps the exact bytes received.
  result.response_text = repair_utf8(text_of(reply->bytes), ReplaceEach::Subpart);
  result.response_hex = hex_dump(reply->bytes);
  result.response_bytes = reply->bytes.size();
  // Counts from the start of collect_reply, so the open, write and flush are left out; a silent
  // port gives about the full window, e.g. 2000.
  result.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - reply->started).count());
  return result;
}

}  // namespace

Result<TerminalWriteResult> terminal_write_test(const std::string& port_name, std::uint32_t baud_rate,
                                                const std::optional<std::string>& message,
                                                std::optional<std::uint64_t> timeout_ms) {
  const std::string port = trim_port_name(port_name);
  if (port.empty()) return fail("لم يتم تحديد منفذ جهاز الدفع");
  if (baud_rate == 0) return fail(kBadSpeed);
  // An absent message takes the default; a present but empty one fails on the next line.
  const std::string text = message ? *message : kDefaultMessage;
  if (text.empty()) return fail("رسالة الاختبار فارغة");
  return exchange(port, baud_rate, text, bytes_of(text), reply_window(timeout_ms), kTestTexts);
}

Result<TerminalWriteResult> terminal_write_hex(const std::string& port_name, std::uint32_t baud_rate,
                                               const std::string& hex_data, std::optional<std::uint64_t> timeout_ms) {
  const std::string port = trim_port_name(port_name);
  if (port.empty()) return fail("لم يتم تحديد منفذ الجهاز");
  if (baud_rate == 0) return fail(kBadSpeed);
  const std::string cleaned = clean_hex_text(hex_data);
  if (cleaned.empty()) return fail("بيانات HEX فارغة");
  // The count is checked before parsing, so "ABC" gets the even-count message rather than a
  // position error.
  if (cleaned.size() % 2 != 0) return fail("HEX غير صحيح: عدد الأحرف يجب أن يكون زوجيًا");
  auto bytes = parse_hex_bytes(cleaned);
  if (!bytes) return fail(bytes.error());
  // sent_text stays empty: only the parsed bytes are sent and echoed back as sent_hex.
  return exchange(port, baud_rate, std::string(), bytes.value(), reply_window(timeout_ms), kHexTexts);
}

}  // namespace velmora
