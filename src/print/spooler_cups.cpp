// The spooler over CUPS: queues (and their lpoptions instances, as "queue/instance")
// stand for printers, and one RAW job with one document stands for a spooler document.
#include <cups/cups.h>

#include <string_view>
#include <utility>

#include "print/spooler.h"

namespace velmora {
namespace {

// One connection to the CUPS server, closed with its owner.
class CupsConnection {
 public:
  CupsConnection()
      : http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr)) {}
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;
  CupsConnection(CupsConnection&& other) noexcept : http(std::exchange(other.http, nullptr)) {}
  CupsConnection& operator=(CupsConnection&&) = delete;
  ~CupsConnection() {
    if (http) httpClose(http);
  }
  http_t* get() const { return http; }
  explicit operator bool() const { return http != nullptr; }

 private:
  http_t* http;
};

class CupsDests {
 public:
  explicit CupsDests(http_t* http) : count(cupsGetDests2(http, &dests)) {}
  CupsDests(const CupsDests&) = delete;
  CupsDests& operator=(const CupsDests&) = delete;
  ~CupsDests() { cupsFreeDests(count, dests); }
  std::span<const cups_dest_t> all() const {
    return dests ? std::span<const cups_dest_t>(dests, static_cast<std::size_t>(count))
                 : std::span<const cups_dest_t>();
  }

 private:
  cups_dest_t* dests = nullptr;
  int count;
};

// CUPS's own rule for queue and instance names; anything else can never be one,
// and is not sent to the server as part of a request's resource.
bool cups_name(std::string_view name) {
  if (name.empty() || name.size() >= 128) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 127 || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#')
      return false;
  }
  return true;
}

class CupsPrinter final : public SpoolerPrinter {
 public:
  CupsPrinter(CupsConnection connection, std::string queue)
      : connection(std::move(connection)), queue(std::move(queue)) {}
  ~CupsPrinter() override {
    if (job != 0 && !finished) finish();
  }

  bool start_document(const std::string& document_name) override {
    job = cupsCreateJob(connection.get(), queue.c_str(), document_name.c_str(), 0, nullptr);
    if (job == 0) return false;
    if (cupsStartDocument(connection.get(), queue.c_str(), job, document_name.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      // A job without its document would wait forever: take it back.
      cupsCancelJob2(connection.get(), queue.c_str(), job, 0);
      job = 0;
      return false;
    }
    return true;
  }

  bool start_page() override { return true; }  // CUPS has no pages in a RAW document

  std::optional<std::uint32_t> write(std::span<const std::uint8_t> data) override {
    if (data.empty()) return write_nothing();
    const bool sent = cupsWriteRequestData(connection.get(), reinterpret_cast<const char*>(data.data()), data.size()) ==
                      HTTP_STATUS_CONTINUE;
    // The server accepts or refuses the document only when it is finished, so the write
    // counts as done only once the document has been taken.
    const bool accepted = finish();
    if (!sent || !accepted) return std::nullopt;
    return static_cast<std::uint32_t>(data.size());
  }

  void end_page() override {}

  void end_document() override {
    if (job != 0 && !finished) finish();
  }

 private:
  // The server refuses a document without data, and the job meant to hold it would then wait
  // for one forever: take it back. An empty document prints nothing either way.
  std::optional<std::uint32_t> write_nothing() {
    if (finish()) return 0;
    if (cupsLastError() != IPP_STATUS_ERROR_BAD_REQUEST) return std::nullopt;
    cupsCancelJob2(connection.get(), queue.c_str(), job, 0);
    return 0;
  }

  bool finish() {
    finished = true;
    return cupsFinishDocument(connection.get(), queue.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }

  CupsConnection connection;
  std::string queue;
  int job = 0;
  bool finished = false;
};

class CupsSpooler final : public Spooler {
 public:
  std::optional<std::vector<std::string>> printer_names() override {
    std::vector<std::string> names;
    CupsConnection connection;
    if (!connection) return names;  // no server: no printers, like a spooler that reports none
    const CupsDests dests(connection.get());
    for (const cups_dest_t& dest : dests.all()) {
      if (dest.name == nullptr) continue;
      std::string name = dest.name;
      if (dest.instance != nullptr) name += std::string("/") + dest.instance;
      names.push_back(std::move(name));
    }
    return names;
  }

  std::unique_ptr<SpoolerPrinter> open_printer(const std::string& name) override {
    const auto slash = name.find('/');
    const std::string queue = name.substr(0, slash);
    const std::string instance = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    if (!cups_name(queue) || (slash != std::string::npos && !cups_name(instance))) return nullptr;

    CupsConnection connection;
    if (!connection) return nullptr;
    // An unknown queue is found out here: a job for it would fail later with a misleading error.
    cups_dest_t* dest =
        cupsGetNamedDest(connection.get(), queue.c_str(), instance.empty() ? nullptr : instance.c_str());
    if (dest == nullptr) return nullptr;
    std::string found_queue = dest->name;
    cupsFreeDests(1, dest);
    return std::make_unique<CupsPrinter>(std::move(connection), std::move(found_queue));
  }
};

}  // namespace

std::unique_ptr<Spooler> platform_spooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace velmora
