#pragma once
// The e-invoice QR text of a VAT-registered store (phase one): five TLV fields,
// then base64. Tag and length take one byte each; lengths count bytes.
#include <string>

namespace velmora::demo {

struct InvoiceQrFields {
  std::string seller_name;
  std::string vat_number;
  std::string timestamp;       // ISO 8601
  std::string total_with_vat;  // "115.00"
  std::string vat_total;       // "15.00"
};

std::string invoice_qr_tlv(const InvoiceQrFields& fields);
std::string base64(const std::string& bytes);
std::string invoice_qr_text(const InvoiceQrFields& fields);

}  // namespace velmora::demo
