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
  HttpService(UrlScope scope, HttpOptions options) : scope_(std::move(scope)), options_(std::move(options)) {
    map_large_blocks_apart();
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_.reset(curl_multi_init());
    thread_ = std::thread([this] { run(); });
  }

  // Exchanges still open are cancelled; their waiting calls are answered "request cancelled".
  ~HttpService() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    if (multi_.get()) curl_multi_wakeup(multi_.get());
    thread_.join();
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
    auto url = scoped_url(scope_, request->url);
    if (!url) return reply.reject(url.error());
    if (!multi_.get()) return reply.reject("error sending request for url (" + request->url + ")");
    std::uint32_t rid = next_rid_++;
    post([this, rid, request = std::move(request.value()), url = std::move(url.value())]() mutable {
      auto transfer =
          std::make_unique<Transfer>(multi_.get(), options_, scope_, rid, std::move(request), std::move(url));
      transfer->start();
      transfers_.emplace(rid, std::move(transfer));
    });
    reply.resolve(rid);
  }

  // The steps below run on the worker thread, the only one that touches `transfers_`.
  Transfer* find(std::uint32_t rid, const Reply& reply) {
    auto it = transfers_.find(rid);
    if (it != transfers_.end()) return it->second.get();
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
    transfers_.erase(rid);
    reply.resolve(nullptr);
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    curl_multi_wakeup(multi_.get());
  }

  // Once a large body has gone (a catalogue), the heap gives back what it freed.
  void sweep() {
    std::size_t freed = 0;
    std::erase_if(transfers_, [&freed](const auto& entry) {
      if (!entry.second->finished()) return false;
      freed += entry.second->body_bytes();
      return true;
    });
    if (freed >= kReleaseBytes) give_back_freed_memory();
  }

  void run() {
    CURLM* multi = multi_.get();
    while (multi) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        jobs.swap(jobs_);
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
    transfers_.clear();  // leave the multi stack before it is cleaned up
  }

  UrlScope scope_;
  HttpOptions options_;
  CurlMulti multi_;
  std::atomic<std::uint32_t> next_rid_{1};
  std::map<std::uint32_t, std::unique_ptr<Transfer>> transfers_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Service> make_http_service(UrlScope scope) { return make_http_service(std::move(scope), {}); }

std::unique_ptr<Service> make_http_service(UrlScope scope, HttpOptions options) {
  return std::make_unique<HttpService>(std::move(scope), std::move(options));
}

}  // namespace velmora
