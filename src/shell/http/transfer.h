#pragma once
// One exchange of the HTTP service, from `fetch` until its body has been read
// or it was cancelled. Lives on the service's worker thread only.
//
// Phases:   sending ──headers──► responded ──end of body──► complete
//              │                     │
//              └──────failure────────┴──► failed
// A redirect answer of a GET or HEAD is not a response: its body is dropped
// and the next hop, checked against the scope, starts in `sending` again. For
// any other method the redirect is the response: the request goes to one
// place only.
// The exchange is `finished` once the page has had its last answer (the end
// of the body or the failure); the service then frees it.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/http/body_chunk.h"
#include "shell/http/curl_handles.h"
#include "shell/http/fetch_request.h"
#include "shell/http/http_service.h"
#include "shell/ipc.h"
#include "shell/url_scope.h"

namespace velmora {

class Transfer {
 public:
  Transfer(CURLM* multi, const HttpOptions& options, const UrlScope& scope, std::uint32_t rid, FetchRequest request,
           std::string url);
  // Leaves the multi stack; a call still waiting is told "request cancelled".
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void start();
  void on_done(CURLcode code);
  void send(Reply reply);
  void read(Reply reply);
  bool finished() const { return finished_; }
  // Bytes of the answer's body received so far.
  std::size_t body_bytes() const { return body_bytes_; }

 private:
  enum class Phase { sending, responded, complete, failed };

  static size_t header_callback(char* data, size_t size, size_t count, void* self);
  static size_t write_callback(char* data, size_t size, size_t count, void* self);
  size_t on_header(std::string_view line);
  size_t on_body(std::string_view bytes);

  bool configure();
  void follow_redirect();
  void fail(std::string text);
  void answer_send();
  // One answer of a body read: a chunk of the body, and whether it is the last.
  struct BodyStep {
    Json answer;
    bool done;
  };
  bool step_due() const;
  void answer_reads();
  void make_next_step();
  BodyStep take_step();
  void hand_over(Reply& reply, BodyStep step);
  void resume_if_room();
  std::size_t buffered() const { return body_.size() - body_offset_; }

  CURLM* multi_;
  const HttpOptions& options_;
  const UrlScope& scope_;
  std::uint32_t rid_;
  FetchRequest request_;
  std::string url_;          // the current hop, as libcurl reads it
  std::string display_url_;  // the current hop, as the page or the Location header wrote it
  int redirects_ = 0;

  CurlHeaderList header_list_;  // before the easy handle, which uses it until it is cleaned up
  CurlEasy easy_;
  bool in_multi_ = false;

  // The current hop's answer.
  long status_ = 0;
  std::string status_text_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<std::string> location_;
  bool headers_done_ = false;
  bool redirect_hop_ = false;
  std::string redirect_target_;
  std::string final_url_;

  Phase phase_ = Phase::sending;
  std::string error_;
  bool response_sent_ = false;
  bool finished_ = false;
  std::string body_;
  std::size_t body_offset_ = 0;
  std::size_t body_bytes_ = 0;
  bool paused_ = false;
  std::optional<Reply> waiting_send_;
  std::deque<Reply> waiting_reads_;
  // The next read's answer, made while the page takes the last one.
  std::optional<BodyStep> next_step_;
  bool given_whole_ = false;  // the step that ends the body has been made
  JsonScan scan_;
};

}  // namespace velmora
