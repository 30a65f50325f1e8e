#include "shell/http/transfer.h"

#include <algorithm>

#include "base/ascii.h"
#include "shell/http/body_chunk.h"
#include "shell/http/scoped_url.h"
#include "shell/json_text.h"
#include "shell/url.h"

namespace velmora {
namespace {

// A read is answered once this much of the body is there, or its end. The
// next step is made while the page takes the last one, so a large list
// crosses in steps that overlap: the worker writes one, the main loop hands
// on the one before and the page reads the one before that.
constexpr std::size_t kChunkBytes = 2 << 20;
// Beyond this much unread body the transfer pauses until the page reads.
constexpr std::size_t kHighWaterBytes = 16 << 20;
// Reads of one body that may wait at once: the page asks for the next chunk
// while it takes the one before.
constexpr std::size_t kWaitingReads = 2;
// Bytes already read are dropped from the front of the buffer in pieces this large.
constexpr std::size_t kCompactBytes = 8 << 20;
constexpr const char* kUserAgent = "velmora-pos-http/0.1.0";

std::string send_error(const std::string& url) { return "error sending request for url (" + url + ")"; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Only these may reach the server more than once: libcurl sends a request
// again on a fresh connection when a reused one turns out closed, and a
// followed redirect sends it to a second place. Any other method gets a
// connection of its own, closed after it, and meets its redirect as the
// answer: whatever its body left on the line never reaches a later request.
bool may_repeat(const std::string& method) { return method == "GET" || method == "HEAD"; }

bool same_origin(const std::string& a, const std::string& b) {
  auto x = parse_url(a);
  auto y = parse_url(b);
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

// The end of `piece` moved back before a UTF-8 sequence that it cuts short,
// so that text cut into chunks stays text.
std::size_t utf8_cut(std::string_view piece) {
  for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto c = static_cast<unsigned char>(piece[piece.size() - back]);
    if (c < 0x80) return piece.size();
    if (c >= 0xC0) {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      return length > back && piece.size() > back ? piece.size() - back : piece.size();
    }
  }
  return piece.size();
}

void drop_headers(FetchRequest& request, std::initializer_list<std::string_view> names) {
  std::erase_if(request.headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return ascii::equal_ignoring_case(header.first, name); });
  });
}

}  // namespace

Transfer::Transfer(CURLM* multi, const HttpOptions& options, const UrlScope& scope, std::uint32_t rid,
                   FetchRequest request, std::string url)
    : multi_(multi),
      options_(options),
      scope_(scope),
      rid_(rid),
      request_(std::move(request)),
      url_(std::move(url)),
      display_url_(request_.url) {}

Transfer::~Transfer() {
  if (in_multi_) curl_multi_remove_handle(multi_, easy_.get());
  if (waiting_send_) waiting_send_->reject("request cancelled");
  for (Reply& reply : waiting_reads_) reply.reject("request cancelled");
}

void Transfer::start() {
  if (!configure()) fail(send_error(display_url_));
}

bool Transfer::configure() {
  easy_.reset(curl_easy_init());
  header_list_ = CurlHeaderList();
  status_ = 0;
  status_text_.clear();
  headers_.clear();
  headers_done_ = false;
  redirect_hop_ = false;
  redirect_target_.clear();
  location_.reset();
  CURL* e = easy_.get();
  if (!e) return false;

  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked against the scope here
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, may_repeat(request_.method) ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, may_repeat(request_.method) ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

  // A GET or HEAD never carries a body (read_fetch_request refuses one).
  const std::string& method = request_.method;
  bool has_body = !request_.body.empty();
  bool sends_fields = !may_repeat(method) && (has_body || method == "POST" || method == "PUT" || method == "PATCH");
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (sends_fields) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, has_body ? request_.body.data() : "");
    }
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  for (const auto& [name, value] : request_.headers) {
    // "Name:" would remove the header; "Name;" sends it empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!header_list_.append(line.c_str())) return false;
  }
  // libcurl would add a form Content-Type and Expect: 100-continue of its own.
  if (sends_fields && !has_header(request_, "content-type") && !header_list_.append("Content-Type:")) return false;
  if (!has_header(request_, "expect") && !header_list_.append("Expect:")) return false;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_.get());
  if (!has_header(request_, "user-agent")) curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);

  if (curl_multi_add_handle(multi_, e) != CURLM_OK) return false;
  in_multi_ = true;
  return true;
}

size_t Transfer::header_callback(char* data, size_t size, size_t count, void* self) {
  try {
    return static_cast<Transfer*>(self)->on_header(std::string_view(data, size * count));
  } catch (...) {
    return 0;  // aborts the transfer; it then fails as unanswered
  }
}

size_t Transfer::write_callback(char* data, size_t size, size_t count, void* self) {
  try {
    return static_cast<Transfer*>(self)->on_body(std::string_view(data, size * count));
  } catch (...) {
    return 0;
  }
}

size_t Transfer::on_header(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    // A status line opens a new block (an interim 1xx answer came before it).
    headers_.clear();
    status_text_.clear();
    location_.reset();
    headers_done_ = false;
    std::string_view rest = trim(line);
    std::size_t first = rest.find(' ');
    std::size_t second = first == rest.npos ? rest.npos : rest.find(' ', first + 1);
    if (second != rest.npos) status_text_ = std::string(trim(rest.substr(second + 1)));
    return line.size();
  }
  if (headers_done_) return line.size();  // trailers
  std::string_view content = trim(line);
  if (content.empty()) {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return line.size();
    status_ = status;
    headers_done_ = true;
    // libcurl knows the redirect target only once the headers are done, so it is read here.
    if (is_redirect(status) && location_ && may_repeat(request_.method)) {
      auto target = resolve_location(url_, *location_);
      redirect_hop_ = true;
      redirect_target_ = target ? *target : *location_;
      return line.size();
    }
    char* effective = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
    final_url_ = effective ? effective : url_;
    phase_ = Phase::responded;
    if (waiting_send_) answer_send();
    return line.size();
  }
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    headers_.back().second += ' ';
    headers_.back().second += content;  // an obsolete folded line continues the last header
    return line.size();
  }
  std::size_t colon = content.find(':');
  if (colon != content.npos) {
    headers_.emplace_back(ascii::lower(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1))));
    if (headers_.back().first == "location") location_ = headers_.back().second;
  }
  return line.size();
}

size_t Transfer::on_body(std::string_view bytes) {
  if (redirect_hop_) return bytes.size();  // a redirect's own body is not the answer
  if (buffered() >= kHighWaterBytes) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (body_offset_ > 0 && body_offset_ == body_.size()) {
    body_.clear();
    body_offset_ = 0;
  }
  body_.append(bytes);
  body_bytes_ += bytes.size();
  if (!waiting_reads_.empty() && buffered() >= kChunkBytes) {
    answer_reads();
  } else {
    make_next_step();
  }
  return bytes.size();
}

void Transfer::on_done(CURLcode code) {
  curl_multi_remove_handle(multi_, easy_.get());
  in_multi_ = false;
  if (redirect_hop_) return follow_redirect();
  if (code != CURLE_OK || !headers_done_) return fail(send_error(display_url_));
  phase_ = Phase::complete;
  if (waiting_send_) answer_send();
  if (!waiting_reads_.empty()) {
    answer_reads();
  } else {
    make_next_step();
  }
}

void Transfer::follow_redirect() {
  if (++redirects_ > options_.max_redirects) return fail(send_error(display_url_));
  auto next = scoped_url(scope_, redirect_target_);
  if (!next) return fail(next.error());
  if (!same_origin(url_, next.value())) drop_headers(request_, {"authorization", "cookie", "proxy-authorization"});
  url_ = std::move(next.value());
  display_url_ = redirect_target_;
  start();
}

void Transfer::fail(std::string text) {
  phase_ = Phase::failed;
  error_ = std::move(text);
  if (waiting_send_) {
    finished_ = true;
    Reply reply = std::move(*waiting_send_);
    waiting_send_.reset();
    reply.reject(error_);
  }
  if (!waiting_reads_.empty()) {
    finished_ = true;
    std::deque<Reply> replies;
    replies.swap(waiting_reads_);
    for (Reply& reply : replies) reply.reject(error_);
  }
}

void Transfer::send(Reply reply) {
  if (response_sent_ || waiting_send_) return reply.reject("the response of this request was already taken");
  if (phase_ == Phase::failed) {
    finished_ = true;
    return reply.reject(error_);
  }
  waiting_send_ = std::move(reply);
  if (phase_ == Phase::responded || phase_ == Phase::complete) answer_send();
}

void Transfer::answer_send() {
  Reply reply = std::move(*waiting_send_);
  waiting_send_.reset();
  response_sent_ = true;
  Json headers = Json::array();
  for (const auto& [name, value] : headers_) headers.push_back(Json::array({name, value}));
  Json answer = Json::object();
  answer["status"] = status_;
  answer["statusText"] = status_text_;
  answer["url"] = final_url_;
  answer["headers"] = std::move(headers);
  answer["rid"] = rid_;
  reply.resolve(std::move(answer));
}

void Transfer::read(Reply reply) {
  if (waiting_reads_.size() >= kWaitingReads) return reply.reject("reads of this body are already waiting");
  if (waiting_reads_.empty() && !next_step_ && buffered() == 0 && phase_ == Phase::failed) {
    finished_ = true;
    return reply.reject(error_);
  }
  waiting_reads_.push_back(std::move(reply));
  answer_reads();
}

bool Transfer::step_due() const {
  return buffered() >= kChunkBytes || phase_ == Phase::complete || (phase_ == Phase::failed && buffered() > 0);
}

// In the order the reads came, the step made ahead first; a read that comes
// after the step ending the body is refused.
void Transfer::answer_reads() {
  while (!waiting_reads_.empty() && (next_step_ || step_due())) {
    Reply reply = std::move(waiting_reads_.front());
    waiting_reads_.pop_front();
    if (next_step_) {
      BodyStep step = std::move(*next_step_);
      next_step_.reset();
      hand_over(reply, std::move(step));
    } else if (given_whole_) {
      reply.reject("the body was read to its end");
    } else {
      hand_over(reply, take_step());
    }
  }
  make_next_step();
}

// Made ahead only while the body has not been given whole: after the step
// that ends it, nothing is left to read.
void Transfer::make_next_step() {
  if (!next_step_ && !given_whole_ && !redirect_hop_ && response_sent_ && step_due()) next_step_ = take_step();
  resume_if_room();
}

Transfer::BodyStep Transfer::take_step() {
  std::size_t n = std::min(buffered(), kChunkBytes);
  const std::string_view rest = std::string_view(body_).substr(body_offset_);
  if (n < rest.size() || phase_ != Phase::complete) n = utf8_cut(rest.substr(0, n));
  const std::string_view piece = rest.substr(0, n);
  const bool done = phase_ == Phase::complete && n == rest.size();
  std::string answer = body_chunk(piece, done, request_.ascii_json ? BodyText::AsciiJson : BodyText::AsIs, scan_);
  body_offset_ += n;
  if (body_offset_ == body_.size()) {
    // The body's memory goes with its last byte; a large one is not kept for the next.
    std::string().swap(body_);
    body_offset_ = 0;
  } else if (body_offset_ >= kCompactBytes) {
    body_.erase(0, body_offset_);
    body_offset_ = 0;
  }
  if (done) given_whole_ = true;
  return {verbatim_answer(answer), done};
}

void Transfer::hand_over(Reply& reply, BodyStep step) {
  // Finished only once its last step has left: the service drops finished transfers.
  if (step.done) finished_ = true;
  reply.resolve(std::move(step.answer));
}

void Transfer::resume_if_room() {
  if (paused_ && in_multi_ && buffered() < kHighWaterBytes) {
    paused_ = false;
    curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  }
}

}  // namespace velmora
