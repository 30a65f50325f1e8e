#pragma once
// The platform print spooler as the print bridge uses it: printer names, and one
// RAW document per open printer. spooler_cups.cpp and spooler_win32.cpp implement it;
// the build compiles the one of its platform.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace velmora {

// One open printer. Destroying it closes the printer (the last spooler call of a print).
class SpoolerPrinter {
 public:
  SpoolerPrinter() = default;
  SpoolerPrinter(const SpoolerPrinter&) = delete;
  SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;
  virtual ~SpoolerPrinter() = default;

  // Starts one document of data type RAW under `document_name`.
  virtual bool start_document(const std::string& document_name) = 0;
  virtual bool start_page() = 0;
  // One write of the whole buffer; the count the spooler reports written, or none when the write fails.
  virtual std::optional<std::uint32_t> write(std::span<const std::uint8_t> data) = 0;
  virtual void end_page() = 0;
  virtual void end_document() = 0;
};

class Spooler {
 public:
  Spooler() = default;
  Spooler(const Spooler&) = delete;
  Spooler& operator=(const Spooler&) = delete;
  virtual ~Spooler() = default;

  // Names as the spooler reports them, in its order, duplicates included, as UTF-8
  // (a name the spooler could not give as well-formed text is left ill-formed so the
  // caller drops it). None when the list cannot be read.
  virtual std::optional<std::vector<std::string>> printer_names() = 0;
  // The printer of that exact name, or null when it cannot be opened.
  virtual std::unique_ptr<SpoolerPrinter> open_printer(const std::string& name) = 0;
};

// The spooler of this platform.
std::unique_ptr<Spooler> platform_spooler();

// The two print commands over a given spooler (the bodies in print_commands.cpp use platform_spooler()).
inline constexpr const char* receipt_document_name = "VELMORA POS Receipt";
Result<std::vector<std::string>> list_printers_with(Spooler& spooler);
Result<void> print_raw_with(Spooler& spooler, const std::string& printer_name, std::span<const std::uint8_t> data);

}  // namespace velmora
