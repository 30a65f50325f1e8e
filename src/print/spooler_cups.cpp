// The spooler over CUPS: queues (and their lpoptions instances, as "queue/instance")
// stand for printers, and one RAW job with one document stands for a spooler document.
//
// Every wait on the server is bounded. A call makes its own connections, each with a connect
// time-out, and hands them to every libcups call; their time-out callback gives up once the call's
// time is spent. A server that accepts and never answers would otherwise hold a call for minutes.
// The queue is looked up with a request of our own on that connection: cupsGetNamedDest, when its
// request gets no answer, tries again on connections of its own that wait without such a bound.
#include <cups/cups.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/program_ending.h"
#include "print/spooler_cups.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait on the server may last before the call's deadline is looked at again.
constexpr double kWaitSliceSeconds = 0.25;

// The end of one call's time, shared by every connection the call makes.
struct CallBound {
  Clock::time_point deadline;
  bool gave_up = false;  // a wait ended because the time was spent

  int remaining_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
  }
};

// Called by libcups each time a wait has lasted one slice: 1 waits on, 0 gives up. Once the program is
// ending nobody waits for the print's answer.
int keep_waiting(http_t*, void* data) {
  auto* bound = static_cast<CallBound*>(data);
  if (Clock::now() < bound->deadline && !program_ending()) return 1;
  bound->gave_up = true;
  return 0;
}

// One connection to the CUPS server, closed with its owner.
class CupsConnection {
 public:
  explicit CupsConnection(std::shared_ptr<CallBound> bound) : bound(std::move(bound)) {
    const int connect_ms = this->bound->remaining_ms();
    if (connect_ms == 0) return;
    http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connect_ms, nullptr);
    if (http) httpSetTimeout(http, kWaitSliceSeconds, keep_waiting, this->bound.get());
  }
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;
  CupsConnection(CupsConnection&& other) noexcept
      : bound(std::move(other.bound)), http(std::exchange(other.http, nullptr)) {}
  CupsConnection& operator=(CupsConnection&&) = delete;
  ~CupsConnection() {
    if (http) httpClose(http);
  }
  http_t* get() const { return http; }
  explicit operator bool() const { return http != nullptr; }
  bool gave_up() const { return bound->gave_up; }

 private:
  std::shared_ptr<CallBound> bound;  // the callback's data: lives as long as the connection
  http_t* http = nullptr;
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

class IppResponse {
 public:
  explicit IppResponse(ipp_t* response) : response(response) {}
  IppResponse(const IppResponse&) = delete;
  IppResponse& operator=(const IppResponse&) = delete;
  IppResponse(IppResponse&& other) noexcept : response(std::exchange(other.response, nullptr)) {}
  IppResponse& operator=(IppResponse&&) = delete;
  ~IppResponse() { ippDelete(response); }
  ipp_t* get() const { return response; }

 private:
  ipp_t* response;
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

// A request for the queue's printer URI, from this user.
ipp_t* queue_request(ipp_op_t operation, const std::string& queue) {
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                       queue.c_str()) < HTTP_URI_STATUS_OK)
    return nullptr;
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// Sends the request on `http` alone and answers the server's response when it took the request.
std::optional<IppResponse> ask(http_t* http, ipp_t* request, const std::string& queue) {
  if (request == nullptr) return std::nullopt;
  IppResponse response(cupsDoRequest(http, request, ("/printers/" + queue).c_str()));  // takes the request
  if (!response.get() || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) return std::nullopt;
  return response;
}

// The queue's name as the server spells it (queue names ignore letter case), or none when the server
// has no such queue or does not answer. An instance is the client's own: the server never sees it.
std::optional<std::string> server_queue_name(http_t* http, const std::string& queue) {
  ipp_t* request = queue_request(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
  if (request)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  const auto response = ask(http, request, queue);
  if (!response) return std::nullopt;
  const char* name = ippGetString(ippFindAttribute(response->get(), "printer-name", IPP_TAG_NAME), 0, nullptr);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

// A new job on the queue, waiting for its document; 0 when the server refuses it or does not answer.
// Not cupsCreateJob: it looks the queue up again through cupsGetNamedDest.
int create_job(http_t* http, const std::string& queue, const std::string& title) {
  ipp_t* request = queue_request(IPP_OP_CREATE_JOB, queue);
  if (request) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  const auto response = ask(http, request, queue);
  if (!response) return 0;
  return ippGetInteger(ippFindAttribute(response->get(), "job-id", IPP_TAG_INTEGER), 0);
}

class CupsPrinter final : public SpoolerPrinter {
 public:
  CupsPrinter(CupsConnection connection, std::string queue)
      : connection(std::move(connection)), queue(std::move(queue)) {}
  ~CupsPrinter() override {
    if (job != 0 && !finished) finish();
  }

  bool start_document(const std::string& document_name) override {
    job = create_job(connection.get(), queue, document_name);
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
  explicit CupsSpooler(std::chrono::milliseconds budget)
      : bound(std::make_shared<CallBound>(CallBound{.deadline = Clock::now() + budget})) {}

  std::optional<std::vector<std::string>> printer_names() override {
    std::vector<std::string> names;
    CupsConnection connection(bound);
    if (!connection) return names;  // no server: no printers, like a spooler that reports none
    const CupsDests dests(connection.get());
    // A server that stopped answering part way gave a list that cannot be trusted.
    if (connection.gave_up()) return std::nullopt;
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

    CupsConnection connection(bound);
    if (!connection) return nullptr;
    // An unknown queue is found out here: a job for it would fail later with a misleading error.
    auto found_queue = server_queue_name(connection.get(), queue);
    if (!found_queue) return nullptr;
    return std::make_unique<CupsPrinter>(std::move(connection), std::move(*found_queue));
  }

 private:
  std::shared_ptr<CallBound> bound;
};

}  // namespace

std::unique_ptr<Spooler> cups_spooler(std::chrono::milliseconds budget) {
  return std::make_unique<CupsSpooler>(budget);
}

std::unique_ptr<Spooler> platform_spooler() { return cups_spooler(cups_call_budget); }

}  // namespace velmora
