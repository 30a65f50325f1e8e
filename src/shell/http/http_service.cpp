// The HTTP service: every exchange runs on one worker thread over libcurl's
// multi interface; the calling thread only reads the arguments, checks the
// scope and queues the command.
#include "shell/http/http_service.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "shell/heap_release.h"
#include "shell/http/curl_handles.h"
#include "shell/http/fetch_request.h"
#include "shell/http/scoped_url.h"
#include "shell/http/transfer.h"

namespace velmora {
namespace {

constexpr std::size_t kReleaseBytes = 1 << 20;

std::optional<std::uint32_t> read_rid(const Json& args) {
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer()) return std::nullopt;
  auto rid = args["rid"].get<std::int64_t>();
  if (rid < 0 || rid > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(rid);
}

class HttpService final : public Service {
 public:
  HttpService(UrlScope scope, HttpOptions options) : m_scope(std::move(scope)), m_options(std::move(options)) {
    map_large_blocks_apart();
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi.reset(curl_multi_init());
    m_thread = std::thread([this] { run(); });
  }

  // Exchanges still open are cancelled; their waiting calls are answered "request cancelled".
  ~HttpService() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    if (m_multi.get()) curl_multi_wakeup(m_multi.get());
    m_thread.join();
  }

  void handle(const std::string& command, const IpcCall& call, Reply reply) override {
    if (command == "fetch") return fetch(call.args, std::move(reply));
    using Step = void (HttpService::*)(std::uint32_t, Reply);
    static const std::map<std::string, Step> kSteps = {
        {"fetch_send", &HttpService::send},
        {"fetch_read_body", &HttpService::read_body},
        {"fetch_cancel", &HttpService::cancel},
        {"fetch_cancel_body", &HttpService::cancel},
    };
    auto step = kSteps.find(command);
    if (step == kSteps.end()) return reply.reject("Command plugin:http|" + command + " not found");
    auto rid = read_rid(call.args);
    if (!rid) return reply.reject("missing or invalid argument: rid");
    post([this, fn = step->second, rid = *rid, reply = std::move(reply)] { (this->*fn)(rid, reply); });
  }

 private:
  void fetch(const Json& args, Reply reply) {
    auto request = read_fetch_request(args);
    if (!request) return reply.reject(request.error());
    auto url = scoped_url(m_scope, request->url);
    if (!url) return reply.reject(url.error());
    if (!m_multi.get()) return reply.reject("error sending request for url (" + request->url + ")");
    std::uint32_t rid = m_next_rid++;
    post([this, rid, request = std::move(request.value()), url = std::move(url.value())]() mutable {
      auto transfer =
          std::make_unique<Transfer>(m_multi.get(), m_options, m_scope, rid, std::move(request), std::move(url));
      transfer->start();
      m_transfers.emplace(rid, std::move(transfer));
    });
    reply.resolve(rid);
  }

  // The steps below run on the worker thread, the only one that touches `m_transfers`.
  Transfer* find(std::uint32_t rid, const Reply& reply) {
    auto it = m_transfers.find(rid);
    if (it != m_transfers.end()) return it->second.get();
    reply.reject("unknown request id " + std::to_string(rid));
    return nullptr;
  }
  void send(std::uint32_t rid, Reply reply) {
    if (Transfer* t = find(rid, reply)) t->send(std::move(reply));
  }
  void read_body(std::uint32_t rid, Reply reply) {
    if (Transfer* t = find(rid, reply)) t->read(std::move(reply));
  }
  // Cancelling what is already gone is not an error: the exchange may have ended on its own.
  void cancel(std::uint32_t rid, Reply reply) {
    m_transfers.erase(rid);
    reply.resolve(nullptr);
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
    }
    curl_multi_wakeup(m_multi.get());
  }

  // Once a large body has gone (a catalogue), the heap gives back what it freed.
  void sweep() {
    std::size_t freed = 0;
    std::erase_if(m_transfers, [&freed](const auto& entry) {
      if (!entry.second->finished()) return false;
      freed += entry.second->body_bytes();
      return true;
    });
    if (freed >= kReleaseBytes) give_back_freed_memory();
  }

  void run() {
    CURLM* multi = m_multi.get();
    while (multi) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(m_mutex);
        if (m_stopping) break;
        jobs.swap(m_jobs);
      }
      for (auto& job : jobs) {
        try {
          job();
        } catch (...) {
          // The job's reply is dropped and so rejected; the worker goes on.
        }
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        CURLcode code = message->data.result;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer) transfer->on_done(code);
      }
      sweep();
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    m_transfers.clear();  // leave the multi stack before it is cleaned up
  }

  UrlScope m_scope;
  HttpOptions m_options;
  CurlMulti m_multi;
  std::atomic<std::uint32_t> m_next_rid{1};
  std::map<std::uint32_t, std::unique_ptr<Transfer>> m_transfers;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<Service> make_http_service(UrlScope scope) { return make_http_service(std::move(scope), {}); }

std::unique_ptr<Service> make_http_service(UrlScope scope, HttpOptions options) {
  return std::make_unique<HttpService>(std::move(scope), std::move(options));
}

}  // namespace velmora
