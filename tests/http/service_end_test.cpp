// The HTTP service's end (the window has closed) cancels every exchange at
// once, also one whose connect never completes and one that waits on a server
// that took the request and never answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "shell/http/http_service.h"
#include "support/service_call.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::PendingAnswer;
using testing::start_call;

// A loopback listener that never accepts. With `backlog_filled`, one
// connection fills its queue of one, so that the next connects get no answer
// to their SYN and stay connecting; otherwise a connect completes in the
// kernel and the request sent on it is never read.
class UnansweringPort {
 public:
  explicit UnansweringPort(bool backlog_filled) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::listen(listener_.get(), backlog_filled ? 0 : 16) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    if (!backlog_filled) return;
    filler_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(filler_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) port_ = 0;
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }
  int port() const { return port_; }

 private:
  UniqueFd listener_;
  UniqueFd filler_;
  int port_ = 0;
};

TEST(HttpServiceEnd, CancelsAConnectThatNeverCompletesAndARequestNobodyAnswersAtOnce) {
  const UnansweringPort connecting(true);
  const UnansweringPort silent(false);
  ASSERT_GT(connecting.port(), 0);
  ASSERT_GT(silent.port(), 0);
  auto scope = UrlScope::from_patterns({connecting.base() + "/**", silent.base() + "/**"});
  ASSERT_TRUE(scope.ok());
  auto service = make_http_service(std::move(scope.value()));

  std::vector<PendingAnswer> waiting;
  for (const auto& base : {connecting.base(), silent.base()}) {
    for (const char* method : {"GET", "POST"}) {
      auto rid = call(*service, "fetch", {{"clientConfig", {{"method", method}, {"url", base + "/sales"}}}});
      ASSERT_TRUE(rid.ok()) << rid.error();
      waiting.push_back(start_call(*service, "fetch_send", {{"rid", rid.value()}}));
    }
  }
  // Long enough for every exchange to be connecting or sent.
  std::this_thread::sleep_for(300ms);

  const auto began = std::chrono::steady_clock::now();
  auto ended = std::async(std::launch::async, [&service] { service.reset(); });
  // The bound is the behaviour: far inside the connect time-out (15 s) and the total one (120 s).
  ASSERT_EQ(ended.wait_for(2s), std::future_status::ready) << "the service did not end";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  for (auto& answer : waiting) {
    auto cancelled = answer.get();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), "request cancelled");
  }
}

}  // namespace
}  // namespace velmora
