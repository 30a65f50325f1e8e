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
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  bool finished() const { return m_finished; }
  // Bytes of the answer's body received so far.
  std::size_t body_bytes() const { return m_body_bytes; }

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
  // One answer of a body read: a piece of the body, and whether it is the last.
  struct BodyStep {
    Json answer;
    bool done;
  };
  bool step_due() const;
  void answer_read();
  void make_next_step();
  BodyStep take_step();
  void hand_over(Reply& reply, BodyStep step);
  void resume_if_room();
  std::size_t buffered() const { return m_body.size() - m_body_offset; }

  CURLM* m_multi;
  const HttpOptions& m_options;
  const UrlScope& m_scope;
  std::uint32_t m_rid;
  FetchRequest m_request;
  std::string m_url;          // the current hop, as libcurl reads it
  std::string m_display_url;  // the current hop, as the page or the Location header wrote it
  int m_redirects = 0;

  CurlHeaderList m_header_list;  // before the easy handle, which uses it until it is cleaned up
  CurlEasy m_easy;
  bool m_in_multi = false;

  // The current hop's answer.
  long m_status = 0;
  std::string m_status_text;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::optional<std::string> m_location;
  bool m_headers_done = false;
  bool m_redirect_hop = false;
  std::string m_redirect_target;
  std::string m_final_url;

  Phase m_phase = Phase::sending;
  std::string m_error;
  bool m_response_sent = false;
  bool m_finished = false;
  std::string m_body;
  std::size_t m_body_offset = 0;
  std::size_t m_body_bytes = 0;
  bool m_paused = false;
  std::optional<Reply> m_waiting_send;
  std::optional<Reply> m_waiting_read;
  // The next read's answer, made while the page takes the last one.
  std::optional<BodyStep> m_next_step;
  bool m_given_whole = false;  // the step that ends the body has been made
};

}  // namespace velmora
