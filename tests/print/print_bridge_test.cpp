/*
 * Checks the print and list commands through FakeSpooler. Listing sorts names byte-wise, drops
 * duplicates and drops ill-formed names. Each print step fails with its own text and still ends
 * and closes what it began. Bytes pass unchanged in one write under a fixed document name. A
 * buffer too large for a 32-bit write count is refused before any spooler call. Outside Windows,
 * the platform spooler is also run with CUPS_SERVER pointing where nothing listens.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <limits>

#include "fake_spooler.h"
#include "print/print_commands.h"
#include "print/spooler.h"

namespace velmora {
namespace {

using testing::FakeSpooler;
using testing::FakeSpoolerScript;
using Calls = std::vector<std::string>;

// Byte-wise order puts every ASCII byte below the bytes of the Arabic names' UTF-8 encoding. For
// example, "HP" < "Printer" < "brother" because 'H' is 0x48, 'P' is 0x50 and 'b' is 0x62.
TEST(ListPrinters, NamesAreSortedByteWiseWithoutDuplicates) {
  const struct {
    const char* what;
    std::vector<std::string> reported;
    std::vector<std::string> listed;
  } cases[] = {
      {"no printer", {}, {}},
      {"a local printer and the same connection", {"POS-80", "Office", "POS-80"}, {"Office", "POS-80"}},
      {"upper case first", {"brother", "HP", "printer", "Printer"}, {"HP", "Printer", "brother", "printer"}},
      {"a prefix first", {"POS-80 (copy)", "POS-80", "POS"}, {"POS", "POS-80", "POS-80 (copy)"}},
      {"Arabic after Latin, unchanged", {"طابعة الكاشير", " POS ", "Zebra"}, {" POS ", "Zebra", "طابعة الكاشير"}},
      {"an ill-formed name is left out", {"Good", "Bad\xED\xA0\x80", "\xff"}, {"Good"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSpooler spooler(FakeSpoolerScript{.names = c.reported});
    auto names = list_printers_with(spooler);
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(names.value(), c.listed);
  }
}

TEST(ListPrinters, AListThatCannotBeReadFails) {
  FakeSpooler spooler(FakeSpoolerScript{.names = std::nullopt});
  auto names = list_printers_with(spooler);
  ASSERT_FALSE(names.ok());
  EXPECT_EQ(names.error(), "تعذر جلب قائمة الطابعات");
}

// g++ 12 takes the table's std::optional members for uninitialised on the clean-up path of its
// construction (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(PrintRaw, EachStepFailsWithItsTextAndClosesWhatItOpened) {
  // 1200 bytes make the write step visible as "write 1200" in each expected call list. The lists
  // show that end_page, end_document and close still follow a failed or short write.
  const std::vector<std::uint8_t> data(1200, 0x1b);
  const struct {
    const char* what;
    FakeSpoolerScript script;
    std::string failure;  // empty: success
    Calls calls;
  } cases[] = {
      {"printed",
       {},
       "",
       {"open POS-80", "start_document", "start_page", "write 1200", "end_page", "end_document", "close"}},
      {"cannot open", {.open_fails = true}, "تعذر فتح الطابعة: POS-80", {"open POS-80"}},
      {"cannot start the document",
       {.start_document_fails = true},
       "تعذر بدء مهمة الطباعة",
       {"open POS-80", "start_document", "close"}},
      {"cannot start the page",
       {.start_page_fails = true},
       "تعذر بدء صفحة الطباعة",
       {"open POS-80", "start_document", "start_page", "end_document", "close"}},
      {"the write fails: the document still ends",
       {.write_answer = std::optional<std::uint32_t>{}},
       "فشل إرسال البيانات إلى الطابعة",
       {"open POS-80", "start_document", "start_page", "write 1200", "end_page", "end_document", "close"}},
      {"a short write: the document still ends",
       {.write_answer = std::optional<std::uint32_t>{100}},
       "تم إرسال 100 من 1200 بايت فقط",
       {"open POS-80", "start_document", "start_page", "write 1200", "end_page", "end_document", "close"}},
  };
  // A fresh FakeSpooler per case keeps each case's calls separate from the cases before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSpooler spooler(c.script);
    auto printed = print_raw_with(spooler, "POS-80", data);
    if (c.failure.empty()) {
      EXPECT_TRUE(printed.ok()) << printed.error();
    } else {
      ASSERT_FALSE(printed.ok());
      EXPECT_EQ(printed.error(), c.failure);
    }
    EXPECT_EQ(spooler.calls, c.calls);
  }
}
#pragma GCC diagnostic pop

TEST(PrintRaw, BytesGoUnchangedInOneRawDocument) {
  std::vector<std::uint8_t> data;
  // The uint8_t cast wraps, so the 512 values vary across the byte range; for example, i = 37
  // gives 259, stored as 3.
  for (int i = 0; i < 512; ++i) data.push_back(static_cast<std::uint8_t>(i * 7));
  FakeSpooler spooler;
  ASSERT_TRUE(print_raw_with(spooler, "POS-80", data).ok());
  EXPECT_EQ(spooler.written, data);
  EXPECT_EQ(spooler.document_name, "VELMORA POS Receipt");
}

TEST(PrintRaw, AnEmptyBufferIsOneWriteOfNothing) {
  FakeSpooler spooler;
  EXPECT_TRUE(print_raw_with(spooler, "POS-80", {}).ok());
  EXPECT_EQ(spooler.calls,
            (Calls{"open POS-80", "start_document", "start_page", "write 0", "end_page", "end_document", "close"}));
}

TEST(PrintRaw, TheNameIsUsedAsReceived) {
  FakeSpooler spooler(FakeSpoolerScript{.open_fails = true});
  auto printed = print_raw_with(spooler, "  طابعة 2 ", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "تعذر فتح الطابعة:   طابعة 2 ");
  EXPECT_EQ(spooler.calls, Calls{"open   طابعة 2 "});
}

// The size is 4294967296, one more than the largest count a 32-bit write can report. The error
// must name that size, and the empty calls show that not even the open was tried.
TEST(PrintRaw, ABufferBeyondOneThirtyTwoBitWriteIsRefusedBeforeOpening) {
  // Reserved, never touched: the pages are not committed, so this costs no memory.
  const std::size_t size = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1;
#ifdef _WIN32
  void* mapping = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  if (mapping == nullptr) GTEST_SKIP() << "cannot reserve 4 GiB of address space here";
#else
  // PROT_READ with MAP_NORESERVE only reserves address space; the span is never read, because the
  // command refuses it before opening.
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space here";
#endif
  FakeSpooler spooler;
  auto printed = print_raw_with(spooler, "POS-80", std::span(static_cast<const std::uint8_t*>(mapping), size));
#ifdef _WIN32
  // The mapping is released before the assertions, so a failing ASSERT cannot return early and
  // leave 4 GiB reserved.
  VirtualFree(mapping, 0, MEM_RELEASE);
#else
  munmap(mapping, size);
#endif
  ASSERT_FALSE(printed.ok());
  EXPECT_NE(printed.error().find("4294967296"), std::string::npos) << printed.error();
  EXPECT_TRUE(spooler.calls.empty());
}

}  // namespace
}  // namespace velmora

// CUPS only: the Windows spooler is tested under Wine against a queue of its own.
#ifndef _WIN32
namespace velmora {
namespace {

// With no server at that path, listing is expected to succeed with no names rather than fail.
// Opening still fails with the usual open text naming the queue.
TEST(PlatformSpooler, WithoutAPrintServerNoPrinterIsListedAndNoneOpens) {
  // Nothing listens there; this binary makes no other CUPS call.
  setenv("CUPS_SERVER", "/nonexistent/velmora/cups.sock", 1);
  auto names = list_printers();
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_TRUE(names.value().empty());
  auto printed = print_raw("POS-80", {1});
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "تعذر فتح الطابعة: POS-80");
}

}  // namespace
}  // namespace velmora
#endif
