/*
 * Drives the HTTP service through its page-facing commands against a local httplib server and a
 * raw test server. fetch answers a request id. fetch_send answers status, headers, final URL and a
 * body id. fetch_read_body hands the body back in tagged chunks until the last one. Before each
 * test the fixture starts the server on a loopback port and scopes a fresh service to its /api
 * path. The tests check what goes on the wire, what is refused before anything is sent, redirects,
 * connection reuse, cancelling, timeouts, locale-independent folding and certificate checks.
 */
#include "shell/http/http_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/ascii.h"
#include "http/raw_server.h"
#include "shell/http/base64.h"
#include "support/service_call.h"
#include "support/turkish_locale.h"

namespace velmora {
namespace {

using testing::call;
using testing::call_text;
using testing::start_call;
namespace fs = std::filesystem;

// A body read's answer as the page reads it: a tag ("t" text, "b" base64; in
// upper case for the last chunk), then the chunk.
struct Chunk {
  // The chunk's bytes, with base64 already decoded.
  std::string bytes;
  // True for a 't' or 'T' tag.
  bool text = false;
  // True for an upper-case tag, which marks the last chunk.
  bool done = false;
};

Chunk read_chunk(const std::string& answer) {
  // An empty answer gets the tag '?', which falls to the failure branch.
  const char tag = answer.empty() ? '?' : answer[0];
  const std::string rest = answer.empty() ? "" : answer.substr(1);
  Chunk chunk;
  chunk.text = tag == 't' || tag == 'T';
  chunk.done = tag == 'T' || tag == 'B';
  if (chunk.text) {
    chunk.bytes = rest;
  } else if (tag == 'b' || tag == 'B') {
    chunk.bytes = base64_decode(rest).value();
  } else {
    // Records a failure but goes on. The chunk comes back empty, neither text nor last.
    ADD_FAILURE() << "unreadable body chunk: " << answer.substr(0, 40);
  }
  return chunk;
}

// 20 MB of text with two-byte letters, one byte off so that chunk ends fall inside letters.
std::string arabic_body() {
  // The leading ASCII byte puts every two-byte letter at an odd offset. A cut at an even size such
  // as 2 MiB therefore lands inside a letter.
  std::string body = "a";
  while (body.size() < 20 * 1000 * 1000) body += "\u0628";
  return body;
}

// About 5 MB of a catalogue's JSON: Arabic names with quotes and backslashes
// escaped inside them, so that chunks end inside strings and escapes.
std::string catalogue_json() {
  // Begins with a UTF-8 byte-order mark, which the ASCII-JSON test expects to keep in front.
  std::string json = "\xEF\xBB\xBF{\"data\":[";
  for (int id = 1; json.size() < 5 * 1000 * 1000; ++id) {
    if (id > 1) json += ',';
    // Each name holds Arabic letters, an escaped quote, an escaped backslash and a character
    // beyond the first plane.
    json += "{\"id\":" + std::to_string(id) +
            ",\"name\":\"\u0642\u0647\u0648\u0629 \\\"\u0639\u0631\u0628\u064A\u0629\\\" \\\\ \U0001F600 " +
            std::to_string(id) + "\",\"price\":\"12.50\"}";
  }
  // Closes the array and the object opened at the start.
  return json + "]}";
}

// 10 MB of a pattern that shows any lost, doubled or reordered piece.
std::string big_body() {
  std::string body(10 * 1000 * 1000, '\0');
  // The i / 251 term keeps the sequence from repeating every 256 bytes, so a piece shifted by a
  // whole period still differs.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

// Binds port 0 on loopback so the system picks a free port, reads that port back and closes the
// socket. Nothing listens there afterwards, which the connection-failure test relies on.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Headers go to the service as a JSON array of [name, value] pairs, which keeps their order.
Json header_list(std::vector<std::pair<std::string, std::string>> pairs) {
  Json list = Json::array();
  for (auto& [name, value] : pairs) list.push_back(Json::array({name, value}));
  return list;
}

// stop() is ignored until the accept loop runs, so the tests wait for it.
void wait_until_running(httplib::Server& server) {
  // Gives up after 30 seconds rather than hanging. A server that never started then fails the
  // test's own checks.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server.is_running() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UrlScope scope_for(const std::string& base) { return UrlScope::from_patterns({base + "/**"}).value(); }

// Each header, alone on a GET and on a POST, is refused with its text.
void expect_headers_refused(Service& service, const std::string& base,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
  // Both methods are tried, and a GET carries no body here, so each header must be refused on its
  // own.
  for (const auto& [name, value] : headers) {
    for (const char* method : {"GET", "POST"}) {
      auto answer = call(service, "fetch",
                         {{"clientConfig",
                           {{"method", method}, {"url", base + "/hello"}, {"headers", header_list({{name, value}})}}}});
      ASSERT_FALSE(answer.ok()) << name;
      // The error text names the header exactly as the caller spelled it.
      EXPECT_EQ(answer.error(), "request header " + name + " is not allowed");
    }
  }
}

// A held-open endpoint that the test releases at its end.
class Gate {
 public:
  // Waits at most 30 seconds, so a test that never opens the gate still ends.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  // The flag is set under the lock before notifying, so a waiter cannot miss the change between
  // its check and its wait.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

struct Exchange {
  // read_all leaves this at "not sent" when it reaches the last chunk. exchange tells that apart
  // from a real failure.
  Result<Json> response = fail("not sent");
  std::string body;
  int chunks = 0;
  int text_chunks = 0;
  // Empty when the response is a success.
  std::string error() const { return response.ok() ? "" : response.error(); }
};

void serve(httplib::Server& server, Gate& gate, std::set<std::string>& seen, std::mutex& seen_mutex,
           const std::string& big, const std::string& text, const std::string& json) {
  // The server's logger records each path it answered, from its worker threads. Tests use this to
  // show that a refused URL never reached the server.
  server.set_logger([&](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(seen_mutex);
    seen.insert(req.path);
  });
  server.Get("/api/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Test", "yes");
    res.set_content("hello", "text/plain");
  });
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    // Looked up in ASCII: httplib folds names with the C library, which follows the locale.
    auto seen_header = [&](const char* name) {
      for (const auto& [key, value] : req.headers)
        if (ascii::equal_ignoring_case(key, name)) return value;
      return std::string("(none)");
    };
    // The echo answers with what it received as X-Seen headers, "(none)" for an absent one, and
    // the body as it came.
    res.set_header("X-Seen-Method", req.method);
    res.set_header("X-Seen-Content-Type", seen_header("Content-Type"));
    res.set_header("X-Seen-Content-Length", seen_header("Content-Length"));
    res.set_header("X-Seen-User-Agent", seen_header("User-Agent"));
    res.set_header("X-Seen-Expect", seen_header("Expect"));
    res.set_header("X-Seen-Tenant", seen_header("X-Tenant-Domain"));
    // In capitals, as a server may spell it: the name still reaches the page lowered.
    res.set_header("X-SEEN-AUTHORIZATION", seen_header("Authorization"));
    res.set_content(req.body, "application/octet-stream");
  };
  server.Get("/api/echo", echo);
  server.Post("/api/echo", echo);
  server.Put("/api/echo", echo);
  server.Get("/api/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(R"({"success":false,"message":"no"})", "application/json");
  });
  // Streams the 10 MB body in 64 KiB pieces with chunked transfer encoding, so the client never
  // learns the length up front.
  server.Get("/api/big", [&big](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&big](size_t offset, httplib::DataSink& sink) {
      if (offset >= big.size()) {
        sink.done();
        return true;
      }
      std::size_t n = std::min<std::size_t>(64 * 1024, big.size() - offset);
      return sink.write(big.data() + offset, n);
    });
  });
  server.Get("/api/text", [&text](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&text](size_t offset, httplib::DataSink& sink) {
      if (offset >= text.size()) {
        sink.done();
        return true;
      }
      // Pieces of 64 KiB plus one byte, an odd size, so some of the server's pieces end inside a
      // two-byte letter.
      return sink.write(text.data() + offset, std::min<std::size_t>(64 * 1024 + 1, text.size() - offset));
    });
  });
  server.Get("/api/catalogue",
             [&json](const httplib::Request&, httplib::Response& res) { res.set_content(json, "application/json"); });
  // Announces the big body and closes the line after half of it.
  server.Get("/api/cut", [&big](const httplib::Request&, httplib::Response& res) {
    // The provider writes everything up to the halfway mark in one call. Returning false then ends
    // the response short of the announced length.
    res.set_content_provider(big.size(), "application/octet-stream",
                             [&big](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= big.size() / 2) return false;
                               return sink.write(big.data() + offset, big.size() / 2 - offset);
                             });
  });
  server.Get("/api/slow", [&gate](const httplib::Request&, httplib::Response& res) {
    // Holds the server's worker until the test opens the gate or 30 seconds pass.
    gate.wait();
    res.set_content("late", "text/plain");
  });
  // Builds a handler that answers a redirect with the given status to a fixed location.
  auto redirect = [](const char* to, int status) {
    return [to, status](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, status); };
  };
  server.Get("/api/redirect", redirect("/api/hello", 302));
  // Points outside /api, so following it would leave the scope.
  server.Get("/api/escape", redirect("/outside", 302));
  // Redirects to itself without end.
  server.Get("/api/loop", redirect("/api/loop", 302));
  // /api/hop?to=<location>, the Location header in capitals.
  server.Get("/api/hop", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("LOCATION", req.get_param_value("to"));
  });
  // /api/moved/<status>?to=<location>
  server.Post(R"(/api/moved/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The status comes from the path. /api/moved/307?to=X answers 307 with Location X.
    res.set_redirect(req.get_param_value("to"), std::stoi(req.matches[1]));
  });
}

class HttpServiceTest : public ::testing::Test {
 protected:
  // Routes are registered before the bind, and the server then listens on its own thread. The
  // service is made only once the port is known, since its scope contains the port.
  void SetUp() override {
    serve(server_, gate_, seen_, seen_mutex_, big_, text_, json_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // A port of zero or less means the bind failed.
    ASSERT_GT(port_, 0);
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    wait_until_running(server_);
    base_ = "http://127.0.0.1:" + std::to_string(port_) + "/api";
    // Each test gets a fresh service, so no pooled connection or request id carries over.
    service_ = make_http_service(scope_for(base_));
  }
  // Opens the gate first so a handler waiting in /api/slow returns. Then the service is destroyed,
  // the server stops, and its listener is joined.
  void TearDown() override {
    gate_.open();
    service_.reset();
    server_.stop();
    listener_.join();
  }

  // Answers the new request's id, or the refusal text when fetch refuses the call.
  Result<Json> fetch(const std::string& method, const std::string& url, Json headers = Json::array(),
                     Json body = nullptr) {
    return call(*service_, "fetch",
                {{"clientConfig", {{"method", method}, {"url", url}, {"headers", headers}, {"body", body}}}});
  }

  Exchange read_all(std::uint32_t rid) { return read_all(*service_, rid); }
  // Calls fetch_read_body until a chunk tagged as last, joining the bytes and counting the chunks.
  // A refused read ends the loop with its text as the response.
  Exchange read_all(Service& service, std::uint32_t rid) {
    Exchange out;
    for (;;) {
      auto answer = call_text(service, "fetch_read_body", {{"rid", rid}});
      if (!answer.ok()) {
        out.response = fail(answer.error());
        return out;
      }
      const Chunk chunk = read_chunk(answer.value());
      out.body += chunk.bytes;
      if (chunk.text) ++out.text_chunks;
      ++out.chunks;
      if (chunk.done) return out;
    }
  }

  // The page's full sequence: fetch for a request id, fetch_send for the response and a body id,
  // then every body chunk. The first failure ends it with that text.
  Exchange exchange(Service& service, const std::string& method, const std::string& url, Json headers = Json::array(),
                    Json body = nullptr) {
    Exchange out;
    auto rid = call(service, "fetch",
                    {{"clientConfig", {{"method", method}, {"url", url}, {"headers", headers}, {"body", body}}}});
    if (!rid.ok()) {
      out.response = fail(rid.error());
      return out;
    }
    auto response = call(service, "fetch_send", {{"rid", rid.value()}});
    if (!response.ok()) {
      out.response = fail(response.error());
      return out;
    }
    // Reads the body with the rid that the fetch_send answer carries.
    Exchange body_part = read_all(service, response.value()["rid"].get<std::uint32_t>());
    // A read that reached the last chunk leaves "not sent" in place. Any other text is a real
    // failure and is answered as it is, with the bytes read so far.
    if (!body_part.response.ok() && body_part.error() != "not sent") return body_part;
    // On success the Exchange carries the fetch_send answer along with the body.
    body_part.response = response;
    return body_part;
  }
  Exchange exchange(const std::string& method, const std::string& url, Json headers = Json::array(),
                    Json body = nullptr) {
    return exchange(*service_, method, url, std::move(headers), std::move(body));
  }

  // Finds a response header by exact name among the [name, value] pairs. "(absent)" differs from
  // the echo's "(none)", so the two cases cannot be mixed up.
  std::string header(const Json& response, const std::string& name) {
    for (const auto& pair : response["headers"])
      if (pair[0] == name) return pair[1];
    return "(absent)";
  }
  // Takes the lock because the server's logger writes the set from its own threads.
  bool was_requested(const std::string& path) {
    std::lock_guard lock(seen_mutex_);
    return seen_.count(path) > 0;
  }

  // About 35 MB of bodies that the handlers hold by reference. They are declared before server_,
  // so they are built before it and destroyed after it.
  std::string big_ = big_body();
  std::string text_ = arabic_body();
  std::string json_ = catalogue_json();
  httplib::Server server_;
  Gate gate_;
  std::set<std::string> seen_;
  std::mutex seen_mutex_;
  int port_ = 0;
  std::thread listener_;
  std::string base_;
  std::unique_ptr<Service> service_;
};

// The response carries the status number and text, the final URL and the headers as pairs.
TEST_F(HttpServiceTest, AnswersStatusHeadersFinalUrlAndBody) {
  auto got = exchange("GET", base_ + "/hello");
  ASSERT_TRUE(got.response.ok()) << got.error();
  const Json& r = got.response.value();
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["statusText"], "OK");
  EXPECT_EQ(r["url"], base_ + "/hello");
  // The server sent X-Test; the page sees the name in lower case.
  EXPECT_EQ(header(r, "x-test"), "yes");
  EXPECT_EQ(header(r, "content-type"), "text/plain");
  EXPECT_EQ(got.body, "hello");

  // A lower-case method is accepted. A 404 is a response, not a failure, and its body is read like
  // any other.
  auto missing = exchange("get", base_ + "/missing");
  ASSERT_TRUE(missing.response.ok()) << missing.error();
  EXPECT_EQ(missing.response.value()["status"], 404);
  EXPECT_EQ(missing.body, R"({"success":false,"message":"no"})");
}

TEST_F(HttpServiceTest, SendsTheRequestAsGiven) {
  // Eleven bytes holding NUL, 0xFF and CR LF are passed in base64, as a body must be, and arrive
  // unchanged.
  std::string bytes("\x00\x01\xff{\"a\":1}\r\n", 11);
  auto posted =
      exchange("POST", base_ + "/echo", header_list({{"X-Tenant-Domain", "shop.example"}}), base64_encode(bytes));
  ASSERT_TRUE(posted.response.ok()) << posted.error();
  const Json& r = posted.response.value();
  EXPECT_EQ(posted.body, bytes);
  EXPECT_EQ(header(r, "x-seen-method"), "POST");
  EXPECT_EQ(header(r, "x-seen-content-type"), "(none)");  // libcurl's own form type is not added
  EXPECT_EQ(header(r, "x-seen-content-length"), "11");
  EXPECT_EQ(header(r, "x-seen-expect"), "(none)");
  // With no User-Agent given, the service sends its own. The PUT below shows that a given one
  // replaces it.
  EXPECT_EQ(header(r, "x-seen-user-agent"), "velmora-pos-http/0.1.0");
  EXPECT_EQ(header(r, "x-seen-tenant"), "shop.example");

  auto own_agent =
      exchange("PUT", base_ + "/echo", header_list({{"User-Agent", "probe/1"}, {"Content-Type", "application/json"}}),
               base64_encode("{}"));
  ASSERT_TRUE(own_agent.response.ok()) << own_agent.error();
  EXPECT_EQ(header(own_agent.response.value(), "x-seen-user-agent"), "probe/1");
  EXPECT_EQ(header(own_agent.response.value(), "x-seen-content-type"), "application/json");
  EXPECT_EQ(header(own_agent.response.value(), "x-seen-method"), "PUT");

  // An empty body is sent as none.
  auto empty = exchange("POST", base_ + "/echo", Json::array(), "");
  ASSERT_TRUE(empty.response.ok()) << empty.error();
  EXPECT_EQ(empty.body, "");
  // A POST with an empty body still announces Content-Length 0. The GETs below send no length at
  // all, whether the body is null or empty.
  EXPECT_EQ(header(empty.response.value(), "x-seen-content-length"), "0");
  for (const Json& none : {Json(nullptr), Json("")}) {
    auto get = exchange("GET", base_ + "/echo", Json::array(), none);
    ASSERT_TRUE(get.response.ok()) << get.error();
    EXPECT_EQ(header(get.response.value(), "x-seen-content-length"), "(none)");
  }
}

TEST_F(HttpServiceTest, ReadsATenMegabyteBodyInStepsOfTwoMebibytes) {
  auto got = exchange("GET", base_ + "/big");
  ASSERT_TRUE(got.response.ok()) << got.error();
  // 10,000,000 bytes in steps of 2,097,152 take five reads: four full ones and one of 1,611,392.
  EXPECT_EQ(got.chunks, 5);
  // The pattern bytes are not read as text, so every chunk comes in base64.
  EXPECT_EQ(got.text_chunks, 0);
  ASSERT_EQ(got.body.size(), big_.size());
  EXPECT_TRUE(got.body == big_);
}

// Steps made ahead are handed on before the failure that came after them.
TEST_F(HttpServiceTest, ABodyCutShortGivesWhatCameThenTheSendingText) {
  auto rid = fetch("GET", base_ + "/cut");
  ASSERT_TRUE(rid.ok()) << rid.error();
  ASSERT_TRUE(call(*service_, "fetch_send", {{"rid", rid.value()}}).ok());
  // The pause gives the transfer time to fail before any read, so the steps made ahead are already
  // waiting when the failure is known.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto got = read_all(rid.value().get<std::uint32_t>());
  // The next read after half the body answers the sending error instead of a last chunk.
  EXPECT_EQ(got.error(), "error sending request for url (" + base_ + "/cut)");
  EXPECT_GE(got.chunks, 2);
  ASSERT_EQ(got.body.size(), big_.size() / 2);
  EXPECT_TRUE(got.body == big_.substr(0, big_.size() / 2));
}

// Past the pause mark too: the transfer waits for the page and goes on.
TEST_F(HttpServiceTest, ATextBodyArrivesAsTextCutOnlyBetweenLetters) {
  auto got = exchange("GET", base_ + "/text");
  ASSERT_TRUE(got.response.ok()) << got.error();
  // Steps of 2 MiB, each cut back to the letter before.
  EXPECT_EQ(got.chunks, 10);
  EXPECT_EQ(got.text_chunks, 10);
  ASSERT_EQ(got.body.size(), text_.size());
  EXPECT_TRUE(got.body == text_);
}

// Read as JSON, the body stays one byte a character and reads as the same
// value: a BOM stays in front, escapes and chunks cut inside strings included.
TEST_F(HttpServiceTest, AJsonBodyReadAsJsonComesAsAsciiTextOfTheSameValue) {
  // The same body is read with asciiJson on and off. Off, it comes back byte for byte; on, the
  // bytes after the BOM are all ASCII.
  for (const bool ascii : {true, false}) {
    auto rid = call(*service_, "fetch",
                    {{"clientConfig", {{"method", "GET"}, {"url", base_ + "/catalogue"}}}, {"asciiJson", ascii}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    ASSERT_TRUE(call(*service_, "fetch_send", {{"rid", rid.value()}}).ok());
    auto got = read_all(rid.value().get<std::uint32_t>());
    // About 5 MB in steps of 2 MiB needs at least three reads.
    EXPECT_GE(got.chunks, 3);
    EXPECT_EQ(got.text_chunks, got.chunks);
    if (!ascii) {
      EXPECT_TRUE(got.body == json_);
      continue;
    }
    ASSERT_EQ(got.body.substr(0, 3), "\xEF\xBB\xBF");
    const std::string rest = got.body.substr(3);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // Compared as parsed values, since the escapes change the bytes but not the strings they stand
    // for.
    EXPECT_EQ(Json::parse(rest), Json::parse(json_.substr(3)));
  }
}

// The page asks for the next chunk while it takes one: two reads may wait,
// answered in the order they came; a read past the end is refused.
TEST_F(HttpServiceTest, TwoReadsOfABodyWaitAtOnceAndAreAnsweredInOrder) {
  auto rid = fetch("GET", base_ + "/slow");
  ASSERT_TRUE(rid.ok());
  // start_call returns at once with a pending answer. Two reads wait on the held /slow exchange,
  // and a third is refused outright.
  auto first = start_call(*service_, "fetch_read_body", {{"rid", rid.value()}});
  auto second = start_call(*service_, "fetch_read_body", {{"rid", rid.value()}});
  EXPECT_EQ(call_text(*service_, "fetch_read_body", {{"rid", rid.value()}}).error(),
            "reads of this body are already waiting");
  gate_.open();
  auto late = first.get_text();
  ASSERT_TRUE(late.ok()) << late.error();
  // The whole body "late" comes in one chunk tagged 'T', text and last. The second waiting read
  // then finds the body ended.
  EXPECT_EQ(late.value(), "Tlate");
  EXPECT_EQ(second.get_text().error(), "the body was read to its end");
}

TEST_F(HttpServiceTest, FollowsRedirectsOfAGetInsideTheScopeOnly) {
  auto followed = exchange("GET", base_ + "/redirect");
  ASSERT_TRUE(followed.response.ok()) << followed.error();
  EXPECT_EQ(followed.response.value()["url"], base_ + "/hello");
  EXPECT_EQ(followed.body, "hello");

  std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  // The redirect to /outside is refused with the scope text naming the full target, and the log
  // shows it was never requested.
  EXPECT_EQ(exchange("GET", base_ + "/escape").error(),
            "url not allowed on the configured scope: " + origin + "/outside");
  EXPECT_FALSE(was_requested("/outside"));
  // A redirect loop ends with the plain sending text.
  EXPECT_EQ(exchange("GET", base_ + "/loop").error(), "error sending request for url (" + base_ + "/loop)");
}

// A POST goes to one place only: its redirect, wherever it points, is the answer.
TEST_F(HttpServiceTest, AnswersTheRedirectOfAPostAsItCame) {
  // Same port but host localhost: another origin than 127.0.0.1.
  std::string elsewhere = "http://localhost:" + std::to_string(port_) + "/api/echo";
  const struct {
    int status;
    std::string to;
  } cases[] = {
      {301, "/api/echo"}, {302, elsewhere}, {303, "/outside"}, {307, "file:///etc/passwd"}, {308, "/api/echo"},
  };
  // Every status, 303 included, comes back as the response itself, whether the target is in the
  // scope, outside it or of another scheme.
  for (const auto& c : cases) {
    // The target is query-encoded so that it stays one parameter.
    std::string url = base_ + "/moved/" + std::to_string(c.status) + "?to=" + httplib::detail::encode_query_param(c.to);
    auto got = exchange("POST", url, header_list({{"Content-Type", "application/json"}}), base64_encode("{}"));
    ASSERT_TRUE(got.response.ok()) << c.status << ": " << got.error();
    EXPECT_EQ(got.response.value()["status"], c.status);
    EXPECT_EQ(got.response.value()["url"], url);
    EXPECT_EQ(header(got.response.value(), "location"), c.to);
  }
  // Neither target was requested, so no redirect was followed.
  EXPECT_FALSE(was_requested("/api/echo"));
  EXPECT_FALSE(was_requested("/outside"));
}

// The server reads each POST and drops its connection unanswered. libcurl
// would send a request again on a fresh connection when a reused one turns
// out closed; a POST must reach the server once per call all the same.
TEST_F(HttpServiceTest, APostWhoseConnectionDropsIsSentOnce) {
  // A raw server that reads each POST and closes the connection without answering.
  testing::RawServer dropping(testing::RawServer::Posts::dropped);
  ASSERT_GT(dropping.port(), 0);
  std::string base = "http://127.0.0.1:" + std::to_string(dropping.port()) + "/api";
  auto service = make_http_service(scope_for(base));

  for (int call = 1; call <= 3; ++call) {
    // Leaves a kept-alive connection in the pool for the POST to find.
    auto got = exchange(*service, "GET", base + "/hello");
    ASSERT_TRUE(got.response.ok()) << got.error();
    // The raw server answers with the request path as the body.
    EXPECT_EQ(got.body, "/api/hello");
    std::string body = "{\"local_sale_id\":\"sale-" + std::to_string(call) + "\"}";
    auto posted = exchange(*service, "POST", base + "/pos/sales", header_list({{"Content-Type", "application/json"}}),
                           base64_encode(body));
    EXPECT_EQ(posted.error(), "error sending request for url (" + base + "/pos/sales)");
    // One POST is recorded per call. A second sending on a fresh connection would make the count
    // run ahead of the call number.
    ASSERT_EQ(dropping.posts().size(), static_cast<std::size_t>(call));
    EXPECT_EQ(dropping.posts().back(), body);
  }
  // The GETs still share their connection.
  auto again = exchange(*service, "GET", base + "/hello");
  ASSERT_TRUE(again.response.ok()) << again.error();
  EXPECT_EQ(dropping.connections(), 4);
}

// The headers a browser's fetch keeps from a page frame the exchange or speak
// for the browser; none is ever sent, and a call that sets one sends nothing.
TEST_F(HttpServiceTest, RefusesTheHeadersFetchForbidsBeforeAnythingIsSent) {
  // A raw server that records requests and counts connections and bytes, to show that refused
  // calls put nothing on the line.
  testing::RawServer server;
  ASSERT_GT(server.port(), 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
  auto service = make_http_service(scope_for(base));
  const std::vector<std::pair<std::string, std::string>> forbidden = {
      {"Accept-Charset", "utf-8"},
      {"accept-encoding", "gzip"},
      {"Access-Control-Request-Headers", "x"},
      {"Access-Control-Request-Method", "PUT"},
      {"Connection", "close"},
      {"Content-Length", "0"},
      {"Cookie", "a=b"},
      {"Cookie2", "a=b"},
      {"Date", "Thu, 17 Dec 2026 08:00:00 GMT"},
      {"DNT", "1"},
      {"Expect", "100-continue"},
      {"HOST", "127.0.0.1"},
      {"Keep-Alive", "timeout=5"},
      {"Origin", "https://shop.example"},
      {"Referer", "https://shop.example/"},
      {"Set-Cookie", "a=b"},
      {"TE", "trailers"},
      {"Trailer", "X-Sum"},
      {"Transfer-Encoding", "chunked"},
      {"Upgrade", "websocket"},
      {"Via", "1.1 proxy"},
      {"Proxy-Authorization", "Basic eDp5"},
      {"proxy-anything", "x"},
      {"Sec-Fetch-Site", "same-origin"},
      {"sec-anything", "x"},
      {"X-HTTP-Method-Override", "GET, trace"},
      {"X-HTTP-Method", "CONNECT"},
      {"X-Method-Override", "TRACK"},
  };
  expect_headers_refused(*service, base, forbidden);
  // The smuggling that once worked: a body read as a second request.
  const std::string smuggled = "GET /admin/outside-the-scope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  auto posted =
      exchange(*service, "POST", base + "/pos/sales", header_list({{"Content-Length", "0"}}), base64_encode(smuggled));
  // The Content-Length header is refused by name, so the body is never sent.
  EXPECT_EQ(posted.error(), "request header Content-Length is not allowed");
  // Zero connections and zero bytes: every refusal above came before a connection was opened.
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(server.bytes(), 0u);

  // A method override naming an ordinary method, and the pages' own headers, go out.
  auto allowed = exchange(*service, "GET", base + "/hello",
                          header_list({{"Accept", "application/json"},
                                       {"Authorization", "Bearer t"},
                                       {"X-Tenant-Domain", "shop.example"},
                                       {"X-HTTP-Method-Override", "PATCH"},
                                       {"Secret", "not a Sec- header"}}));
  // The override naming PATCH goes out, where the ones naming GET, TRACE, CONNECT or TRACK above
  // were refused. "Secret" goes out because it does not start with "Sec-".
  ASSERT_TRUE(allowed.response.ok()) << allowed.error();
  EXPECT_EQ(allowed.body, "/api/hello");
  // Exactly one request reached the server.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].line, "GET /api/hello HTTP/1.1");
}

// As fetch does. A GET or HEAD goes out on a kept connection: a body there,
// which a server may not read, was once taken for the next request (outside
// the scope), or its answer for the next answer. CONNECT, TRACE and TRACK
// open a tunnel or echo the request back. None is sent at all.
TEST_F(HttpServiceTest, RefusesABodyOnGetOrHeadAndTheForbiddenMethodsBeforeAnythingIsSent) {
  testing::RawServer server;
  ASSERT_GT(server.port(), 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
  auto service = make_http_service(scope_for(base));
  const Json smuggled = base64_encode("GET /admin/secret HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const struct {
    Json method;  // null: none given, which is a GET
    Json body;
    std::string text;
  } cases[] = {
      {"GET", smuggled, "a body is not allowed on a GET request"},
      {"get", smuggled, "a body is not allowed on a GET request"},
      {nullptr, smuggled, "a body is not allowed on a GET request"},
      {"HEAD", smuggled, "a body is not allowed on a HEAD request"},
      {"Head", base64_encode("x"), "a body is not allowed on a HEAD request"},
      {"CONNECT", nullptr, "method CONNECT is not allowed"},
      {"connect", nullptr, "method connect is not allowed"},
      {"TRACE", nullptr, "method TRACE is not allowed"},
      {"trace", smuggled, "method trace is not allowed"},
      {"Track", nullptr, "method Track is not allowed"},
  };
  for (const auto& c : cases) {
    Json config = {{"url", base + "/hello"}, {"body", c.body}};
    // The method key is left out for the null cases, so the GET default is tested.
    if (!c.method.is_null()) config["method"] = c.method;
    auto answer = call(*service, "fetch", {{"clientConfig", config}});
    ASSERT_FALSE(answer.ok()) << c.method.dump();
    // The forbidden methods are quoted as given, for example "method connect is not allowed",
    // while the body refusals name the method in capitals.
    EXPECT_EQ(answer.error(), c.text);
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(server.bytes(), 0u);

  // An empty body puts nothing on the line: it is no body, as the pages' client sends it.
  auto empty = exchange(*service, "GET", base + "/hello", Json::array(), "");
  ASSERT_TRUE(empty.response.ok()) << empty.error();
  EXPECT_EQ(empty.body, "/api/hello");
  auto head = exchange(*service, "HEAD", base + "/hello", Json::array(), "");
  ASSERT_TRUE(head.response.ok()) << head.error();
  auto next = exchange(*service, "GET", base + "/next");
  ASSERT_TRUE(next.response.ok()) << next.error();
  EXPECT_EQ(next.body, "/api/next");
  std::vector<std::pair<int, std::string>> seen;
  for (const auto& request : server.requests()) seen.emplace_back(request.connection, request.line);
  // All three requests share connection 1. With no body after the GET or the HEAD, the connection
  // could be used again.
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                      {1, "GET /api/hello HTTP/1.1"}, {1, "HEAD /api/hello HTTP/1.1"}, {1, "GET /api/next HTTP/1.1"}}));
}

// Whatever a request other than GET or HEAD leaves on its connection (a body
// the server reads otherwise) can never be taken for the answer of a later one.
TEST_F(HttpServiceTest, AConnectionThatCarriedAPostIsNeverUsedAgain) {
  testing::RawServer server;
  ASSERT_GT(server.port(), 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
  auto service = make_http_service(scope_for(base));
  const auto paths = [&](const char* method, const std::string& path, Json body = nullptr) {
    auto got = exchange(*service, method, base + path, Json::array(), std::move(body));
    EXPECT_TRUE(got.response.ok()) << method << " " << path << ": " << got.error();
    return got.body;
  };
  // The raw server answers each request with its path, so the body shows which request was
  // answered.
  EXPECT_EQ(paths("POST", "/pos/sales", base64_encode("{}")), "/api/pos/sales");
  EXPECT_EQ(paths("GET", "/hello"), "/api/hello");
  EXPECT_EQ(paths("GET", "/again"), "/api/again");
  EXPECT_EQ(paths("PUT", "/pos/units", base64_encode("{}")), "/api/pos/units");
  EXPECT_EQ(paths("GET", "/last"), "/api/last");
  // /last goes back to connection 2 after the PUT, so only the connections that carried the POST
  // and the PUT were set aside.
  std::vector<std::pair<int, std::string>> seen;
  for (const auto& request : server.requests()) seen.emplace_back(request.connection, request.line);
  // The two GETs after the POST share a new connection; the PUT has one of its own.
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "POST /api/pos/sales HTTP/1.1"},
                                                            {2, "GET /api/hello HTTP/1.1"},
                                                            {2, "GET /api/again HTTP/1.1"},
                                                            {3, "PUT /api/pos/units HTTP/1.1"},
                                                            {2, "GET /api/last HTTP/1.1"}}));
}

TEST_F(HttpServiceTest, RefusesEveryUrlOutsideTheScopeBeforeSending) {
  std::string port = std::to_string(port_);
  // Wraps 65535 to 1 so that the other port is always a valid number.
  std::string other_port = std::to_string(port_ == 65535 ? 1 : port_ + 1);
  std::vector<std::string> refused = {
      "http://localhost:" + port + "/api/hello",            // another host
      "http://127.0.0.1:" + other_port + "/api/hello",      // another port
      "https://127.0.0.1:" + port + "/api/hello",           // another scheme
      "http://127.0.0.1:" + port + "/apix",                 // a look-alike of /api
      "http://127.0.0.1:" + port + "/api/../x",             // climbs out of /api
      "http://127.0.0.1:" + port + "/api/%2e%2e/x",         // the same, encoded
      "http://127.0.0.1:" + port + "/api%2f..%2fx",         // encoded slashes
      "http://127.0.0.1:" + port + "@localhost/api/hello",  // the host is after the @
      "http://user@127.0.0.1:" + port + "/api/hello",       // user information
      "http://127.0.0.1:" + port + "/",                     // the site's root
      "http://127.0.0.1:" + port + "\\@localhost/api/x",
      "http://127.0.0.1:" + port + "/api/hello world",
      "/api/hello",
      "not a url",
      "",
  };
  for (const auto& url : refused) {
    auto answer = fetch("GET", url);
    ASSERT_FALSE(answer.ok()) << url;
    // The scope text names the URL exactly as given, the empty one included.
    EXPECT_EQ(answer.error(), "url not allowed on the configured scope: " + url);
  }
  // The log shows that nothing reached the paths the refused URLs pointed to.
  EXPECT_FALSE(was_requested("/x"));
  EXPECT_FALSE(was_requested("/apix"));
  EXPECT_FALSE(was_requested("/"));

  // The bare base, a query with a fragment, and a "./" segment all stay inside the scope and go
  // through.
  for (const std::string& url : {base_, base_ + "/hello?x=1#top", base_ + "/./hello"}) {
    auto answer = exchange("GET", url);
    ASSERT_TRUE(answer.response.ok()) << url << ": " << answer.error();
  }
}

TEST_F(HttpServiceTest, ExchangesThatCannotBeMadeFailWithTheSendingRequestText) {
  // A port bound once and then closed, so the connect is refused.
  std::string closed = "http://127.0.0.1:" + std::to_string(free_port()) + "/api";
  auto to_closed = make_http_service(scope_for(closed));
  EXPECT_EQ(exchange(*to_closed, "GET", closed + "/hello").error(),
            "error sending request for url (" + closed + "/hello)");

  // TLS spoken to a server that answers in plain HTTP.
  std::string tls = "https://127.0.0.1:" + std::to_string(port_) + "/api";
  auto to_tls = make_http_service(scope_for(tls));
  EXPECT_EQ(exchange(*to_tls, "GET", tls + "/hello").error(), "error sending request for url (" + tls + "/hello)");

  HttpOptions quick;
  // 300 ms in total, far less than /slow can hold its answer, so the timeout ends the exchange
  // with the sending text.
  quick.total_timeout = std::chrono::milliseconds(300);
  auto impatient = make_http_service(scope_for(base_), quick);
  EXPECT_EQ(exchange(*impatient, "GET", base_ + "/slow").error(), "error sending request for url (" + base_ + "/slow)");
}

TEST_F(HttpServiceTest, CancelFreesTheRequestAndItsBody) {
  auto rid = fetch("GET", base_ + "/slow");
  ASSERT_TRUE(rid.ok()) << rid.error();
  // fetch_send waits on /slow. fetch_cancel, called meanwhile, answers null and ends that wait
  // with "request cancelled".
  auto pending = start_call(*service_, "fetch_send", {{"rid", rid.value()}});
  EXPECT_EQ(call(*service_, "fetch_cancel", {{"rid", rid.value()}}).value(), nullptr);
  auto cancelled = pending.get();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "request cancelled");
  // The cancelled id is forgotten, so a later fetch_send names it as unknown.
  EXPECT_EQ(call(*service_, "fetch_send", {{"rid", rid.value()}}).error(),
            "unknown request id " + std::to_string(rid.value().get<int>()));

  auto big = fetch("GET", base_ + "/big");
  ASSERT_TRUE(big.ok());
  auto response = call(*service_, "fetch_send", {{"rid", big.value()}});
  ASSERT_TRUE(response.ok()) << response.error();
  Json body_rid = response.value()["rid"];
  // After one chunk of the 10 MB body, cancelling the body makes further reads fail. Cancelling it
  // again still succeeds.
  ASSERT_TRUE(call_text(*service_, "fetch_read_body", {{"rid", body_rid}}).ok());
  EXPECT_TRUE(call(*service_, "fetch_cancel_body", {{"rid", body_rid}}).ok());
  EXPECT_FALSE(call_text(*service_, "fetch_read_body", {{"rid", body_rid}}).ok());
  EXPECT_TRUE(call(*service_, "fetch_cancel_body", {{"rid", body_rid}}).ok());  // already gone: still fine
}

TEST_F(HttpServiceTest, ASlowExchangeHoldsUpNoOther) {
  auto slow = fetch("GET", base_ + "/slow");
  ASSERT_TRUE(slow.ok());
  // The slow exchange keeps one server worker waiting at the gate while eight quick exchanges must
  // finish.
  auto slow_answer = start_call(*service_, "fetch_send", {{"rid", slow.value()}});
  for (int i = 0; i < 8; ++i) {
    auto quick = exchange("GET", base_ + "/hello");
    ASSERT_TRUE(quick.response.ok()) << quick.error();
    EXPECT_EQ(quick.body, "hello");
  }
  gate_.open();
  auto late = slow_answer.get();
  ASSERT_TRUE(late.ok()) << late.error();
  // Once the gate opens, the held exchange ends normally and its body is read as usual.
  EXPECT_EQ(read_all(late.value()["rid"].get<std::uint32_t>()).body, "late");
}

TEST_F(HttpServiceTest, DestroyingTheServiceAnswersWaitingCalls) {
  auto rid = fetch("GET", base_ + "/slow");
  ASSERT_TRUE(rid.ok());
  auto pending = start_call(*service_, "fetch_send", {{"rid", rid.value()}});
  // Destroying the service while fetch_send waits must still answer that call, with a failure.
  service_.reset();
  EXPECT_FALSE(pending.get().ok());
}

TEST_F(HttpServiceTest, RefusesMalformedCalls) {
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // Cases with a CR LF in a header value, a space in a header name, a method with a space and
  // path, a body not in base64, a missing clientConfig, a rid given as a string, an unknown id and
  // an unknown command each get their own text.
  std::vector<Case> cases = {
      {"fetch",
       {{"clientConfig", {{"url", base_ + "/echo"}, {"headers", header_list({{"X-Bad", "a\r\nHost: evil"}})}}}},
       "invalid header: X-Bad"},
      {"fetch",
       {{"clientConfig", {{"url", base_ + "/echo"}, {"headers", header_list({{"Bad Name", "x"}})}}}},
       "invalid header: Bad Name"},
      {"fetch", {{"clientConfig", {{"url", base_ + "/echo"}, {"method", "GET /x"}}}}, "invalid method"},
      {"fetch",
       {{"clientConfig", {{"url", base_ + "/echo"}, {"body", "not base64!"}}}},
       "missing or invalid argument: body"},
      {"fetch", {{"url", base_}}, "missing or invalid argument: clientConfig"},
      {"fetch_send", {{"rid", "1"}}, "missing or invalid argument: rid"},
      {"fetch_send", {{"rid", 999}}, "unknown request id 999"},
      {"fetch_upload", Json::object(), "Command plugin:http|fetch_upload not found"},
  };
  for (const auto& c : cases) {
    auto answer = call(*service_, c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.args.dump();
    EXPECT_EQ(answer.error(), c.text);
  }
}

// GTK sets the program's locale from the environment. Under a Turkish one the
// C library lowers 'I' to 'I': header names, methods and hosts are still
// compared and folded in ASCII.
class HttpServiceUnderATurkishLocale : public HttpServiceTest {
 protected:
  // The locale member is built before SetUp runs, so the server and service start under it. SetUp
  // then checks that it took.
  void SetUp() override {
    HttpServiceTest::SetUp();
    ASSERT_TRUE(turkish_.active());
  }
  testing::TurkishLocale turkish_;
};

TEST_F(HttpServiceUnderATurkishLocale, RefusesTheForbiddenHeadersSpeltInCapitalsBeforeAnythingIsSent) {
  testing::RawServer server;
  ASSERT_GT(server.port(), 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
  auto service = make_http_service(scope_for(base));
  // Every name here contains a capital I, the letter this locale folds differently from ASCII.
  expect_headers_refused(*service, base,
                         {
                             {"TRANSFER-ENCODING", "chunked"},
                             {"CONNECTION", "keep-alive"},
                             {"KEEP-ALIVE", "timeout=5"},
                             {"ORIGIN", "https://shop.example"},
                             {"COOKIE", "a=b"},
                             {"COOKIE2", "a=b"},
                             {"SET-COOKIE", "a=b"},
                             {"TRAILER", "X-Sum"},
                             {"VIA", "1.1 proxy"},
                             {"PROXY-AUTHORIZATION", "Basic eDp5"},
                             {"SEC-FETCH-SITE", "same-origin"},
                             {"X-HTTP-METHOD-OVERRIDE", "trace"},
                         });
  // Nothing reached the raw server.
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(server.bytes(), 0u);
}

// As fetch does: the six standard methods in any letter case go out in
// capitals, any other as it was written.
TEST_F(HttpServiceUnderATurkishLocale, SendsTheStandardMethodsInCapitals) {
  testing::RawServer server;
  ASSERT_GT(server.port(), 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
  auto service = make_http_service(scope_for(base));
  const std::vector<std::pair<std::string, std::string>> methods = {
      {"options", "OPTIONS"}, {"Delete", "DELETE"}, {"get", "GET"},
      {"head", "HEAD"},       {"pUt", "PUT"},       {"patch", "patch"},
  };
  // patch is not one of the six standard methods, so it goes out as written.
  for (const auto& [given, sent] : methods) {
    auto got = exchange(*service, given, base + "/m");
    ASSERT_TRUE(got.response.ok()) << given << ": " << got.error();
    ASSERT_FALSE(server.requests().empty());
    // Checks the last request line the raw server recorded.
    EXPECT_EQ(server.requests().back().line, sent + " /api/m HTTP/1.1");
  }
}

// The back office's origin and another one inside the scope: a redirect to
// the other one goes without the Authorization header, one to the same
// origin keeps it. Response header names come lowered.
TEST_F(HttpServiceUnderATurkishLocale, DropsAuthorizationOnARedirectToAnotherOrigin) {
  const std::string other = "http://localhost:" + std::to_string(port_) + "/api";
  auto service = make_http_service(UrlScope::from_patterns({base_ + "/**", other + "/**"}).value());
  const auto hop = [&](const std::string& to) {
    // Authorization is given in capitals, so whether it is dropped depends on comparing the name
    // in ASCII.
    return exchange(*service, "GET", base_ + "/hop?to=" + httplib::detail::encode_query_param(to),
                    header_list({{"AUTHORIZATION", "Bearer hop-test"}}));
  };
  auto same = hop(base_ + "/echo");
  ASSERT_TRUE(same.response.ok()) << same.error();
  EXPECT_EQ(same.response.value()["url"], base_ + "/echo");
  // Same origin: the echo saw the header.
  EXPECT_EQ(header(same.response.value(), "x-seen-authorization"), "Bearer hop-test");

  auto away = hop(other + "/echo");
  ASSERT_TRUE(away.response.ok()) << away.error();
  EXPECT_EQ(away.response.value()["url"], other + "/echo");
  // Other origin: the redirect was followed, but the echo saw no Authorization.
  EXPECT_EQ(header(away.response.value(), "x-seen-authorization"), "(none)");
}

// A server with a certificate made for this test: refused against the system's
// store, accepted when that certificate is the trusted one.
TEST(HttpServiceTls, VerifiesTheServerCertificate) {
  // mkdtemp needs a writable buffer ending in XXXXXX, which it replaces in place.
  std::string dir_pattern = (fs::temp_directory_path() / "velmora-tls-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir_pattern.data()), nullptr);
  fs::path dir = dir_pattern;
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/api/hello",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listener([&] { server.listen_after_bind(); });
  wait_until_running(server);
  std::string base = "https://127.0.0.1:" + std::to_string(port) + "/api";

  // One request the page's way. Only the first chunk is read, which is enough for the six-byte
  // body.
  auto run = [&](Service& service) -> Result<std::string> {
    auto rid = call(service, "fetch", {{"clientConfig", {{"method", "GET"}, {"url", base + "/hello"}}}});
    if (!rid.ok()) return fail(rid.error());
    auto response = call(service, "fetch_send", {{"rid", rid.value()}});
    if (!response.ok()) return fail(response.error());
    auto answer = call_text(service, "fetch_read_body", {{"rid", response.value()["rid"]}});
    if (!answer.ok()) return fail(answer.error());
    return read_chunk(answer.value()).bytes;
  };
  auto system_store = make_http_service(scope_for(base));
  auto refused = run(*system_store);
  ASSERT_FALSE(refused.ok());
  // Against the system's store the self-signed certificate is refused with the plain sending text.
  EXPECT_EQ(refused.error(), "error sending request for url (" + base + "/hello)");

  HttpOptions trusting;
  // Trusting this certificate file as the authority lets the same request through.
  trusting.ca_file = cert;
  auto with_ca = make_http_service(scope_for(base), trusting);
  auto accepted = run(*with_ca);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ(accepted.value(), "secure");

  // The services are destroyed before the server stops, and the directory is removed last.
  system_store.reset();
  with_ca.reset();
  server.stop();
  listener.join();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
