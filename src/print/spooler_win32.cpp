// The spooler over the Windows print spooler (winspool): local printers and printer
// connections, and one RAW document per print.
#include <windows.h>
#include <winspool.h>

#include <string_view>

#include "base/win32_text.h"
#include "print/spooler.h"
#include "print/spooler_win32.h"

namespace velmora {
namespace {

// Owns the handle that open_printer got from OpenPrinterW and closes it in the destructor, so each
// instance must be the only holder of that handle.
class Win32Printer final : public SpoolerPrinter {
 public:
  explicit Win32Printer(HANDLE handle) : handle(handle) {}
  ~Win32Printer() override { ClosePrinter(handle); }

  // A name that cannot be converted to UTF-16 fails before the spooler is called. `info` points
  // into `name` and `datatype`, so both must stay alive until StartDocPrinterW returns. The RAW
  // datatype passes the bytes to the printer unchanged, and a null output file sends them to the
  // printer's port.
  bool start_document(const std::string& document_name) override {
    auto name = utf16_of(document_name);
    if (!name) return false;
    std::wstring datatype = L"RAW";
    DOC_INFO_1W info{};
    info.pDocName = name->data();
    info.pOutputFile = nullptr;
    info.pDatatype = datatype.data();
    return StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&info)) != 0;
  }
  bool start_page() override { return StartPagePrinter(handle) != FALSE; }
  // Returns the count the spooler took, which can be less than data.size(), so the caller must
  // write the rest again. Nothing comes back only when WritePrinter itself fails.
  std::optional<std::uint32_t> write(std::span<const std::uint8_t> data) override {
    DWORD written = 0;
    if (!WritePrinter(handle, const_cast<std::uint8_t*>(data.data()), static_cast<DWORD>(data.size()), &written))
      return std::nullopt;
    return static_cast<std::uint32_t>(written);
  }
  // Failures of EndPagePrinter and EndDocPrinter are not reported.
  void end_page() override { EndPagePrinter(handle); }
  void end_document() override { EndDocPrinter(handle); }

 private:
  HANDLE handle;
};

class Win32Spooler final : public Spooler {
 public:
  std::optional<std::vector<std::string>> printer_names() override {
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    // Level 4 asks for PRINTER_INFO_4W records. The first call, with no buffer, reports in
    // `needed` how many bytes the second call must be given.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &returned);  // only the size is read
    std::vector<std::string> names;
    // No bytes needed means no printers. That is an empty list, not a failure.
    if (needed == 0) return names;
    std::vector<BYTE> buffer(needed, 0);
    if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &returned)) return std::nullopt;
    // The records come first in the buffer, and the strings they point to follow them in the same
    // buffer, so names must be copied before `buffer` goes away.
    const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i)
      if (records[i].pPrinterName != nullptr) names.push_back(spooler_text_to_utf8(records[i].pPrinterName));
    return names;
  }

  std::unique_ptr<SpoolerPrinter> open_printer(const std::string& name) override {
    auto wide = utf16_of(name);
    if (!wide || wide->empty()) return nullptr;  // no name would open the print server itself
    HANDLE handle = nullptr;
    if (!OpenPrinterW(wide->data(), &handle, nullptr)) return nullptr;
    return std::make_unique<Win32Printer>(handle);
  }
};

}  // namespace

// Converts zero-terminated UTF-16 to UTF-8 one code point at a time. For example, U+00E9 becomes
// C3 A9, and the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F
// 98 80.
std::string spooler_text_to_utf8(const wchar_t* text) {
  std::string out;
  auto put = [&out](char32_t point) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  };
  for (const wchar_t* at = text; *at != 0; ++at) {
    const char32_t unit = static_cast<char16_t>(*at);
    // When `at` is the last unit, at[1] is the terminator, and 0 fails the low-surrogate test. So
    // the loop never reads past the end.
    if (unit >= 0xD800 && unit <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      put(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(at[1]) - 0xDC00));
      ++at;
    } else {
      put(unit);
    }
  }
  return out;
}

std::unique_ptr<Spooler> platform_spooler() { return std::make_unique<Win32Spooler>(); }

}  // namespace velmora
