// The print commands against a real CUPS server of the test's own, with raw queues
// whose device is a listener on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/program_ending.h"
#include "print/print_commands.h"
#include "print/spooler_cups.h"
#include "private_cups.h"
#include "receipt_like_bytes.h"
#include "stalling_cups.h"

namespace velmora {
namespace {

using testing::ByteListener;
using testing::CupsServerFor;
using testing::PrivateCups;
using testing::StallingCups;
using Clock = std::chrono::steady_clock;

class CupsPrinting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!PrivateCups::missing_programs().empty()) return;
    cups = std::make_unique<PrivateCups>();
    listener = std::make_unique<ByteListener>();
    if (!cups->ready()) return;
    const std::string device = "socket://127.0.0.1:" + std::to_string(listener->port());
    queues_added = cups->run({"lpadmin", "-p", "POS-80", "-E", "-v", device, "-o", "printer-is-shared=false"}) == 0 &&
                   cups->run({"lpadmin", "-p", "Office", "-E", "-v", device, "-o", "printer-is-shared=false"}) == 0 &&
                   cups->run({"lpoptions", "-p", "POS-80/wide", "-o", "media=A4"}) == 0 &&
                   // Without -E a new queue rejects jobs.
                   cups->run({"lpadmin", "-p", "Closed", "-v", device}) == 0;
  }
  static void TearDownTestSuite() {
    cups.reset();  // cupsd ends before the listener it may still be sending to
    listener.reset();
  }
  void SetUp() override {
    if (!PrivateCups::missing_programs().empty())
      GTEST_SKIP() << "CUPS server programs not installed (" << PrivateCups::missing_programs()
                   << "): install the cups package to run the printing tests";
    ASSERT_TRUE(cups->ready()) << cups->failure();
    ASSERT_TRUE(queues_added) << "lpadmin could not add the test queues";
  }

  static inline std::unique_ptr<PrivateCups> cups;
  static inline std::unique_ptr<ByteListener> listener;
  static inline bool queues_added = false;
};

TEST_F(CupsPrinting, ListsTheQueuesAndTheirInstancesSorted) {
  auto names = list_printers();
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(names.value(), (std::vector<std::string>{"Closed", "Office", "POS-80", "POS-80/wide"}));
}

TEST_F(CupsPrinting, BytesArriveAtThePrinterUnchanged) {
  const auto bytes = test::receipt_like_bytes();
  ASSERT_EQ(bytes.size(), 58412u);
  auto printed = print_raw("POS-80", bytes);
  ASSERT_TRUE(printed.ok()) << printed.error();
  const auto delivered = listener->next_delivery(std::chrono::seconds(60));
  ASSERT_TRUE(delivered.has_value()) << "nothing reached the printer within 60 s";
  EXPECT_EQ(delivered->size(), bytes.size());
  EXPECT_TRUE(*delivered == bytes) << "the bytes were changed on the way";
}

TEST_F(CupsPrinting, AnInstancePrintsToItsQueue) {
  const std::vector<std::uint8_t> pulse = {27, 112, 0, 25, 250};
  auto printed = print_raw("POS-80/wide", pulse);
  ASSERT_TRUE(printed.ok()) << printed.error();
  const auto delivered = listener->next_delivery(std::chrono::seconds(60));
  ASSERT_TRUE(delivered.has_value()) << "nothing reached the printer within 60 s";
  EXPECT_EQ(*delivered, pulse);
}

TEST_F(CupsPrinting, AnEmptyBufferPrintsNothingAndLeavesNoJobWaiting) {
  // Nothing else prints to Office, so any job still listed there comes from this call.
  auto printed = print_raw("Office", {});
  ASSERT_TRUE(printed.ok()) << printed.error();
  EXPECT_EQ(cups->run({"sh", "-c", "test -z \"$(lpstat -o Office)\""}), 0) << "a job was left waiting for its data";
}

TEST_F(CupsPrinting, ANameThatIsNoQueueFailsAtTheOpen) {
  for (const std::string name : {"NO-SUCH-QUEUE", " POS-80 ", "POS-80/", "POS-80/../admin", "", "طابعة"}) {
    auto printed = print_raw(name, {1, 2, 3});
    ASSERT_FALSE(printed.ok()) << "[" << name << "]";
    EXPECT_EQ(printed.error(), "تعذر فتح الطابعة: " + name);
  }
}

// Each step of a print waits on the server only until the call's time is spent, then fails with
// that step's text. The server answers the requests before the step and holds the step's own.
TEST_F(CupsPrinting, AServerThatStopsAnsweringFailsThePrintAtThatStepInTime) {
  constexpr auto budget = std::chrono::milliseconds(2000);
  const std::vector<std::uint8_t> receipt = test::receipt_like_bytes();
  // More than the connection holds: the writes themselves wait on the server.
  const std::vector<std::uint8_t> large(16 << 20, 0x1b);
  const struct {
    const char* step;
    int answered;
    const std::vector<std::uint8_t>& data;
    std::string failure;
  } cases[] = {
      {"the lookup of the queue", 0, receipt, "تعذر فتح الطابعة: POS-80"},
      {"the job's creation", 1, receipt, "تعذر بدء مهمة الطباعة"},
      {"the document's finish", 2, receipt, "فشل إرسال البيانات إلى الطابعة"},
      {"the document's writes", 2, large, "فشل إرسال البيانات إلى الطابعة"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const StallingCups stalling(c.answered, cups->folder() / "cups.sock");
    const CupsServerFor server(stalling.socket());
    auto spooler = cups_spooler(budget);
    const auto began = Clock::now();
    auto printed = print_raw_with(*spooler, "POS-80", c.data);
    const auto took = Clock::now() - began;
    ASSERT_FALSE(printed.ok());
    EXPECT_EQ(printed.error(), c.failure);
    EXPECT_TRUE(stalling.stalled());
    EXPECT_LT(took, budget + std::chrono::seconds(3));
  }
  // Through a server that answers everything, the same print goes out.
  const StallingCups passing(1000, cups->folder() / "cups.sock");
  const CupsServerFor server(passing.socket());
  auto spooler = cups_spooler(budget);
  ASSERT_TRUE(print_raw_with(*spooler, "POS-80", receipt).ok());
  EXPECT_FALSE(passing.stalled());
  const auto delivered = listener->next_delivery(std::chrono::seconds(60));
  ASSERT_TRUE(delivered.has_value());
  EXPECT_TRUE(*delivered == receipt);
}

TEST_F(CupsPrinting, AQueueThatRejectsJobsFailsAtTheDocument) {
  auto printed = print_raw("Closed", {1, 2, 3});
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "تعذر بدء مهمة الطباعة");
}

// Once the window has closed nobody waits for the print's answer: a print waiting on a silent server
// fails soon after, with its usual text, instead of at the end of its 8 s. In a process of its own: the
// end is never undone.
TEST(SilentPrintServerDeathTest, APrintWaitingOnItEndsSoonOnceTheProgramIsEnding) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ended_soon = false;
        {  // the server's folder goes before the process ends
          const StallingCups silent(0);
          const CupsServerFor server(silent.socket());
          std::thread closing([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            begin_program_ending();
          });
          const auto began = Clock::now();
          auto printed = print_raw("POS-80", test::receipt_like_bytes());
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
          closing.join();
          std::fprintf(stderr, "answered after %lld ms: %s\n", static_cast<long long>(ms),
                       printed.ok() ? "printed" : printed.error().c_str());
          ended_soon = !printed.ok() && printed.error() == "تعذر فتح الطابعة: POS-80" && silent.stalled() && ms < 2500;
        }
        std::_Exit(ended_soon ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "answered after");
}

// Last in the file: libcups keeps what it read of this thread's environment (HOME among it) from
// its first call, and the private server's suite sets its own first.
// A server that accepts and never answers holds neither command for longer than its time.
TEST(SilentPrintServer, PrintAndListFailWithinTheirTimeWithTheirTexts) {
  const StallingCups silent(0);
  const CupsServerFor server(silent.socket());

  auto began = Clock::now();
  auto printed = print_raw("POS-80", test::receipt_like_bytes());
  const auto print_took = Clock::now() - began;
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "تعذر فتح الطابعة: POS-80");
  EXPECT_LT(print_took, std::chrono::seconds(15));
  EXPECT_TRUE(silent.stalled());

  began = Clock::now();
  auto spooler = cups_spooler(std::chrono::milliseconds(500));
  auto names = list_printers_with(*spooler);
  const auto list_took = Clock::now() - began;
  ASSERT_FALSE(names.ok());
  EXPECT_EQ(names.error(), "تعذر جلب قائمة الطابعات");
  EXPECT_LT(list_took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace velmora
