// list_printers and print_raw, written once over the Spooler interface.
#include <algorithm>
#include <limits>

#include "print/print_commands.h"
#include "print/spooler.h"

namespace velmora {
namespace {

bool well_formed_utf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return false;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

}  // namespace

Result<std::vector<std::string>> list_printers_with(Spooler& spooler) {
  auto reported = spooler.printer_names();
  if (!reported) return fail("تعذر جلب قائمة الطابعات");
  std::vector<std::string> names;
  names.reserve(reported->size());
  for (auto& name : *reported)
    if (well_formed_utf8(name)) names.push_back(std::move(name));
  // std::string compares as unsigned bytes: the UTF-8 byte order, i.e. code point order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<void> print_raw_with(Spooler& spooler, const std::string& printer_name, std::span<const std::uint8_t> data) {
  // The spooler takes the whole buffer in one write with a 32-bit count; a larger one is refused
  // before anything reaches the printer.
  if (data.size() > std::numeric_limits<std::uint32_t>::max())
    return fail("حجم البيانات " + std::to_string(data.size()) + " بايت أكبر من أن يُرسل إلى الطابعة دفعة واحدة");
  const auto count = static_cast<std::uint32_t>(data.size());

  auto printer = spooler.open_printer(printer_name);
  if (!printer) return fail("تعذر فتح الطابعة: " + printer_name);
  if (!printer->start_document(receipt_document_name)) {
    printer.reset();
    return fail("تعذر بدء مهمة الطباعة");
  }
  if (!printer->start_page()) {
    printer->end_document();
    printer.reset();
    return fail("تعذر بدء صفحة الطباعة");
  }
  const auto written = printer->write(data);
  // The document ends normally whatever the write answered: a failed or short write does not cancel it.
  printer->end_page();
  printer->end_document();
  printer.reset();
  if (!written) return fail("فشل إرسال البيانات إلى الطابعة");
  if (*written != count)
    return fail("تم إرسال " + std::to_string(*written) + " من " + std::to_string(data.size()) + " بايت فقط");
  return {};
}

Result<std::vector<std::string>> list_printers() {
  auto spooler = platform_spooler();
  return list_printers_with(*spooler);
}

Result<void> print_raw(const std::string& printer_name, const std::vector<std::uint8_t>& data) {
  auto spooler = platform_spooler();
  return print_raw_with(*spooler, printer_name, data);
}

}  // namespace velmora
