// list_printers and print_raw, written once over the Spooler interface.
#include <algorithm>
#include <limits>

#include "base/utf8.h"
#include "print/print_commands.h"
#include "print/spooler.h"

namespace velmora {
Result<std::vector<std::string>> list_printers_with(Spooler& spooler) {
  auto reported = spooler.printer_names();
  if (!reported) return fail("تعذر جلب قائمة الطابعات");
  std::vector<std::string> names;
  names.reserve(reported->size());
  for (auto& name : *reported)
    if (is_well_formed_utf8(name)) names.push_back(std::move(name));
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
