/*
 * Checks the invoice QR encoder: the full text for fixed fields against a known string, that TLV
 * lengths count UTF-8 bytes rather than letters, and that an overlong value is cut without
 * splitting a character.
 */
#include <gtest/gtest.h>

#include "zatca_qr.h"

namespace velmora::demo {
namespace {

TEST(InvoiceQr, MatchesThePublishedPhaseOneExample) {
  const InvoiceQrFields fields{"Bobs Records", "310122393500003", "2022-04-25T15:30:00Z", "1000.00", "150.00"};
  EXPECT_EQ(invoice_qr_text(fields),
            "AQxCb2JzIFJlY29yZHMCDzMxMDEyMjM5MzUwMDAwMwMUMjAyMi0wNC0yNVQxNTozMDowMFoEBzEwMDAuMDAFBjE1MC4wMA==");
}

TEST(InvoiceQr, LengthsCountBytesOfArabicText) {
  const std::string name = "متجر";  // four letters, eight bytes
  const std::string tlv = invoice_qr_tlv({name, "3", "t", "1.00", "0.15"});
  ASSERT_GE(tlv.size(), 10u);
  EXPECT_EQ(tlv[0], 1);
  EXPECT_EQ(static_cast<unsigned char>(tlv[1]), 8);
  EXPECT_EQ(tlv.substr(2, 8), name);
  EXPECT_EQ(tlv[10], 2);
  // Tag and length add 2 bytes per field, giving 10, 3, 3, 6 and 6 bytes, 28 in all.
  EXPECT_EQ(tlv.size(), 2u + 8 + 2 + 1 + 2 + 1 + 2 + 4 + 2 + 4);
}

TEST(InvoiceQr, OverlongValueIsCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "م";  // 400 bytes
  const std::string tlv = invoice_qr_tlv({name, "", "", "", ""});
  const auto length = static_cast<unsigned char>(tlv[1]);
  // Index 255 falls inside a two-byte letter, so the cut steps back to 254.
  EXPECT_EQ(length, 254);
  EXPECT_EQ(tlv.substr(2, length), name.substr(0, 254));
}

}  // namespace
}  // namespace velmora::demo
