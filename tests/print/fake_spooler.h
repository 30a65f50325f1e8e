/*
 * Stands in for the platform spooler in the print command tests. A FakeSpoolerScript chosen up
 * front decides which steps fail. Every call, including the printer's close when it is destroyed,
 * is appended to calls in order, so a test can compare the whole sequence. The Printer returned by
 * open_printer keeps a reference to its FakeSpooler and writes into its calls, written and
 * document_name, so it must not outlive the spooler.
 */
#pragma once
// A spooler whose every step can be told to fail, writing down each call it gets.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "print/spooler.h"

namespace velmora::testing {

struct FakeSpoolerScript {
  // Defaults to an empty list, so listing succeeds with no printers; nullopt makes printer_names
  // report that the list cannot be read.
  std::optional<std::vector<std::string>> names = std::vector<std::string>{};
  bool open_fails = false;
  bool start_document_fails = false;
  bool start_page_fails = false;
  // What the write answers; unset: the whole buffer.
  std::optional<std::optional<std::uint32_t>> write_answer;
};

class FakeSpooler final : public Spooler {
 public:
  explicit FakeSpooler(FakeSpoolerScript script = {}) : script(std::move(script)) {}

  std::vector<std::string> calls;
  std::vector<std::uint8_t> written;
  std::string document_name;

  std::optional<std::vector<std::string>> printer_names() override {
    calls.push_back("names");
    return script.names;
  }

  std::unique_ptr<SpoolerPrinter> open_printer(const std::string& name) override {
    calls.push_back("open " + name);
    if (script.open_fails) return nullptr;
    return std::make_unique<Printer>(*this);
  }

 private:
  class Printer final : public SpoolerPrinter {
   public:
    explicit Printer(FakeSpooler& spooler) : spooler(spooler) {}
    // Logging "close" on destruction lets tests check that each opened printer is released, and
    // after which step.
    ~Printer() override { spooler.calls.push_back("close"); }
    bool start_document(const std::string& name) override {
      spooler.calls.push_back("start_document");
      spooler.document_name = name;
      return !spooler.script.start_document_fails;
    }
    bool start_page() override {
      spooler.calls.push_back("start_page");
      return !spooler.script.start_page_fails;
    }
    std::optional<std::uint32_t> write(std::span<const std::uint8_t> data) override {
      spooler.calls.push_back("write " + std::to_string(data.size()));
      // Any set answer, including an inner nullopt for a failed write, is returned without
      // recording the bytes; only the unset default fills written and reports the full size.
      if (spooler.script.write_answer) return *spooler.script.write_answer;
      spooler.written.assign(data.begin(), data.end());
      return static_cast<std::uint32_t>(data.size());
    }
    void end_page() override { spooler.calls.push_back("end_page"); }
    void end_document() override { spooler.calls.push_back("end_document"); }

   private:
    FakeSpooler& spooler;
  };

  FakeSpoolerScript script;
};

}  // namespace velmora::testing
