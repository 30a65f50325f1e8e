/*
 * Builds the invoice QR text: five fields written in tag order 1 to 5, each as a tag byte, a
 * length byte and the value bytes, then encoded as standard base64 with libsodium.
 */
#include "zatca_qr.h"

#include <sodium.h>

namespace velmora::demo {

namespace {

// A value longer than one length byte can say is cut at a character boundary.
std::string fit_255(const std::string& value) {
  if (value.size() <= 255) return value;
  // The byte at end is the first one dropped; stepping back over UTF-8 continuation bytes
  // (10xxxxxx) keeps whole characters, so 400 bytes of two-byte letters are cut to 254.
  std::size_t end = 255;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return value.substr(0, end);
}

void append_field(std::string& out, unsigned char tag, const std::string& value) {
  const std::string fitted = fit_255(value);
  out.push_back(static_cast<char>(tag));
  // fit_255 keeps the size at 255 or less, so one byte holds it.
  out.push_back(static_cast<char>(static_cast<unsigned char>(fitted.size())));
  out += fitted;
}

}  // namespace

std::string invoice_qr_tlv(const InvoiceQrFields& fields) {
  std::string out;
  append_field(out, 1, fields.seller_name);
  append_field(out, 2, fields.vat_number);
  append_field(out, 3, fields.timestamp);
  append_field(out, 4, fields.total_with_vat);
  append_field(out, 5, fields.vat_total);
  return out;
}

std::string base64(const std::string& bytes) {
  // The reported length includes room for the terminating zero that sodium writes.
  const std::size_t length = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(length, '\0');
  sodium_bin2base64(out.data(), length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(length - 1);  // the encoder's terminating zero
  return out;
}

std::string invoice_qr_text(const InvoiceQrFields& fields) { return base64(invoice_qr_tlv(fields)); }

}  // namespace velmora::demo
