// The print commands against a real CUPS server of the test's own, with raw queues
// whose device is a listener on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>

#include "print/print_commands.h"
#include "private_cups.h"
#include "receipt_like_bytes.h"

namespace velmora {
namespace {

using testing::ByteListener;
using testing::PrivateCups;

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

TEST_F(CupsPrinting, AQueueThatRejectsJobsFailsAtTheDocument) {
  auto printed = print_raw("Closed", {1, 2, 3});
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "تعذر بدء مهمة الطباعة");
}

}  // namespace
}  // namespace velmora
