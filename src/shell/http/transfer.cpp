#include "shell/http/transfer.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"
#include "shell/http/base64.h"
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

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Only these may reach the server more than once: libcurl sends a request
// again on a fresh connection when a reused one turns out closed, and a
// followed redirect sends it to a second place. Any other method gets a
// connection of its own and meets its redirect as the answer.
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

// {"text": ..., "done": ...} for a piece that is UTF-8 text, the page's JSON
// reader taking it as it is; {"data": base64, "done": ...} for any other bytes.
std::string body_chunk(std::string_view piece, bool done) {
  std::string answer;
  if (is_well_formed_utf8(piece)) {
    answer.reserve(piece.size() + piece.size() / 8 + 32);
    answer = "{\"text\":";
    append_json_string(answer, piece);
  } else {
    answer = "{\"data\":\"" + base64_encode(piece) + "\"";
  }
  answer += done ? ",\"done\":true}" : ",\"done\":false}";
  return answer;
}

void drop_headers(FetchRequest& request, std::initializer_list<std::string_view> names) {
  std::erase_if(request.headers, [&](const auto& header) {
    std::string name = lower(header.first);
    return std::find(names.begin(), names.end(), name) != names.end();
  });
}

}  // namespace

Transfer::Transfer(CURLM* multi, const HttpOptions& options, const UrlScope& scope, std::uint32_t rid,
                   FetchRequest request, std::string url)
    : m_multi(multi),
      m_options(options),
      m_scope(scope),
      m_rid(rid),
      m_request(std::move(request)),
      m_url(std::move(url)),
      m_display_url(m_request.url) {}

Transfer::~Transfer() {
  if (m_in_multi) curl_multi_remove_handle(m_multi, m_easy.get());
  if (m_waiting_send) m_waiting_send->reject("request cancelled");
  if (m_waiting_read) m_waiting_read->reject("request cancelled");
}

void Transfer::start() {
  if (!configure()) fail(send_error(m_display_url));
}

bool Transfer::configure() {
  m_easy.reset(curl_easy_init());
  m_header_list = CurlHeaderList();
  m_status = 0;
  m_status_text.clear();
  m_headers.clear();
  m_headers_done = false;
  m_redirect_hop = false;
  m_redirect_target.clear();
  m_location.reset();
  CURL* e = m_easy.get();
  if (!e) return false;

  curl_easy_setopt(e, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked against the scope here
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, may_repeat(m_request.method) ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.total_timeout.count()));
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_options.ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, m_options.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

  const std::string& method = m_request.method;
  bool has_body = !m_request.body.empty();
  bool sends_fields = has_body || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "GET" && !has_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !has_body) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (sends_fields) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, has_body ? m_request.body.data() : "");
    }
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  for (const auto& [name, value] : m_request.headers) {
    // "Name:" would remove the header; "Name;" sends it empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!m_header_list.append(line.c_str())) return false;
  }
  // libcurl would add a form Content-Type and Expect: 100-continue of its own.
  if (sends_fields && !has_header(m_request, "content-type") && !m_header_list.append("Content-Type:")) return false;
  if (!has_header(m_request, "expect") && !m_header_list.append("Expect:")) return false;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_header_list.get());
  if (!has_header(m_request, "user-agent")) curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);

  if (curl_multi_add_handle(m_multi, e) != CURLM_OK) return false;
  m_in_multi = true;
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
    m_headers.clear();
    m_status_text.clear();
    m_location.reset();
    m_headers_done = false;
    std::string_view rest = trim(line);
    std::size_t first = rest.find(' ');
    std::size_t second = first == rest.npos ? rest.npos : rest.find(' ', first + 1);
    if (second != rest.npos) m_status_text = std::string(trim(rest.substr(second + 1)));
    return line.size();
  }
  if (m_headers_done) return line.size();  // trailers
  std::string_view content = trim(line);
  if (content.empty()) {
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return line.size();
    m_status = status;
    m_headers_done = true;
    // libcurl knows the redirect target only once the headers are done, so it is read here.
    if (is_redirect(status) && m_location && may_repeat(m_request.method)) {
      auto target = resolve_location(m_url, *m_location);
      m_redirect_hop = true;
      m_redirect_target = target ? *target : *m_location;
      return line.size();
    }
    char* effective = nullptr;
    curl_easy_getinfo(m_easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
    m_final_url = effective ? effective : m_url;
    m_phase = Phase::responded;
    if (m_waiting_send) answer_send();
    return line.size();
  }
  if ((line.front() == ' ' || line.front() == '\t') && !m_headers.empty()) {
    m_headers.back().second += ' ';
    m_headers.back().second += content;  // an obsolete folded line continues the last header
    return line.size();
  }
  std::size_t colon = content.find(':');
  if (colon != content.npos) {
    m_headers.emplace_back(lower(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1))));
    if (m_headers.back().first == "location") m_location = m_headers.back().second;
  }
  return line.size();
}

size_t Transfer::on_body(std::string_view bytes) {
  if (m_redirect_hop) return bytes.size();  // a redirect's own body is not the answer
  if (buffered() >= kHighWaterBytes) {
    m_paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (m_body_offset > 0 && m_body_offset == m_body.size()) {
    m_body.clear();
    m_body_offset = 0;
  }
  m_body.append(bytes);
  m_body_bytes += bytes.size();
  if (m_waiting_read && buffered() >= kChunkBytes) {
    answer_read();
  } else {
    make_next_step();
  }
  return bytes.size();
}

void Transfer::on_done(CURLcode code) {
  curl_multi_remove_handle(m_multi, m_easy.get());
  m_in_multi = false;
  if (m_redirect_hop) return follow_redirect();
  if (code != CURLE_OK || !m_headers_done) return fail(send_error(m_display_url));
  m_phase = Phase::complete;
  if (m_waiting_send) answer_send();
  if (m_waiting_read) {
    answer_read();
  } else {
    make_next_step();
  }
}

void Transfer::follow_redirect() {
  if (++m_redirects > m_options.max_redirects) return fail(send_error(m_display_url));
  auto next = scoped_url(m_scope, m_redirect_target);
  if (!next) return fail(next.error());
  if (!same_origin(m_url, next.value())) drop_headers(m_request, {"authorization", "cookie", "proxy-authorization"});
  m_url = std::move(next.value());
  m_display_url = m_redirect_target;
  start();
}

void Transfer::fail(std::string text) {
  m_phase = Phase::failed;
  m_error = std::move(text);
  if (m_waiting_send) {
    m_finished = true;
    Reply reply = std::move(*m_waiting_send);
    m_waiting_send.reset();
    reply.reject(m_error);
  }
  if (m_waiting_read) {
    m_finished = true;
    Reply reply = std::move(*m_waiting_read);
    m_waiting_read.reset();
    reply.reject(m_error);
  }
}

void Transfer::send(Reply reply) {
  if (m_response_sent || m_waiting_send) return reply.reject("the response of this request was already taken");
  if (m_phase == Phase::failed) {
    m_finished = true;
    return reply.reject(m_error);
  }
  m_waiting_send = std::move(reply);
  if (m_phase == Phase::responded || m_phase == Phase::complete) answer_send();
}

void Transfer::answer_send() {
  Reply reply = std::move(*m_waiting_send);
  m_waiting_send.reset();
  m_response_sent = true;
  Json headers = Json::array();
  for (const auto& [name, value] : m_headers) headers.push_back(Json::array({name, value}));
  Json answer = Json::object();
  answer["status"] = m_status;
  answer["statusText"] = m_status_text;
  answer["url"] = m_final_url;
  answer["headers"] = std::move(headers);
  answer["rid"] = m_rid;
  reply.resolve(std::move(answer));
}

void Transfer::read(Reply reply) {
  if (m_waiting_read) return reply.reject("a read of this body is already waiting");
  if (m_next_step) {
    BodyStep step = std::move(*m_next_step);
    m_next_step.reset();
    hand_over(reply, std::move(step));
    return make_next_step();
  }
  if (buffered() == 0 && m_phase == Phase::failed) {
    m_finished = true;
    return reply.reject(m_error);
  }
  m_waiting_read = std::move(reply);
  if (step_due()) answer_read();
}

bool Transfer::step_due() const {
  return buffered() >= kChunkBytes || m_phase == Phase::complete || (m_phase == Phase::failed && buffered() > 0);
}

void Transfer::answer_read() {
  Reply reply = std::move(*m_waiting_read);
  m_waiting_read.reset();
  hand_over(reply, take_step());
  make_next_step();
}

// Made ahead only while the body has not been given whole: after the step
// that ends it, nothing is left to read.
void Transfer::make_next_step() {
  if (!m_next_step && !m_given_whole && !m_redirect_hop && m_response_sent && step_due()) m_next_step = take_step();
  resume_if_room();
}

Transfer::BodyStep Transfer::take_step() {
  std::size_t n = std::min(buffered(), kChunkBytes);
  const std::string_view rest = std::string_view(m_body).substr(m_body_offset);
  if (n < rest.size() || m_phase != Phase::complete) n = utf8_cut(rest.substr(0, n));
  const std::string_view piece = rest.substr(0, n);
  const bool done = m_phase == Phase::complete && n == rest.size();
  std::string answer = body_chunk(piece, done);
  m_body_offset += n;
  if (m_body_offset == m_body.size()) {
    // The body's memory goes with its last byte; a large one is not kept for the next.
    std::string().swap(m_body);
    m_body_offset = 0;
  } else if (m_body_offset >= kCompactBytes) {
    m_body.erase(0, m_body_offset);
    m_body_offset = 0;
  }
  if (done) m_given_whole = true;
  return {encoded_json(answer), done};
}

void Transfer::hand_over(Reply& reply, BodyStep step) {
  // Finished only once its last step has left: the service drops finished transfers.
  if (step.done) m_finished = true;
  reply.resolve(std::move(step.answer));
}

void Transfer::resume_if_room() {
  if (m_paused && m_in_multi && buffered() < kHighWaterBytes) {
    m_paused = false;
    curl_easy_pause(m_easy.get(), CURLPAUSE_CONT);
  }
}

}  // namespace velmora
