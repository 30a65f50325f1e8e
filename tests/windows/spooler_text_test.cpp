// Printer names as the Windows spooler gives them (UTF-16), through the print bridge's list.
#include <gtest/gtest.h>

#include "fake_spooler.h"
#include "print/spooler.h"
#include "print/spooler_win32.h"

namespace velmora {
namespace {

TEST(SpoolerText, NamesAreUtf8AndANameWithAnUnpairedSurrogateIsLeftOut) {
  EXPECT_EQ(spooler_text_to_utf8(L"POS-80"), "POS-80");
  EXPECT_EQ(spooler_text_to_utf8(L"\u0637\u0627\u0628\u0639\u0629"), "طابعة");
  EXPECT_EQ(spooler_text_to_utf8(L"\xD83D\xDDA8 Receipt"), "\xF0\x9F\x96\xA8 Receipt");  // a pair: one code point

  testing::FakeSpooler spooler(testing::FakeSpoolerScript{
      .names = std::vector<std::string>{spooler_text_to_utf8(L"Lone \xD800 high"), spooler_text_to_utf8(L"POS-80"),
                                        spooler_text_to_utf8(L"Lone \xDC00 low"), spooler_text_to_utf8(L"\xDBFF")}});
  auto names = list_printers_with(spooler);
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(names.value(), std::vector<std::string>{"POS-80"});
}

}  // namespace
}  // namespace velmora
