#include <gtest/gtest.h>

#include "shell/http/fetch_request.h"
#include "support/base64_cases.h"

namespace velmora {
namespace {

Result<FetchRequest> with_body(const std::string& body) {
  return read_fetch_request(
      Json{{"clientConfig", {{"method", "POST"}, {"url", "http://127.0.0.1:8787/api/pos/sales"}, {"body", body}}}});
}

// The body a page sends arrives as base64; anything else is refused with one text.
TEST(FetchRequestBody, ArrivesAsTheBytesItsBase64HoldsOrIsRefused) {
  for (const auto& c : testing::base64_cases()) {
    auto request = with_body(c.text);
    if (c.bytes) {
      ASSERT_TRUE(request.ok()) << c.what << ": " << request.error();
      EXPECT_EQ(request->body, *c.bytes) << c.what;
    } else {
      ASSERT_FALSE(request.ok()) << c.what;
      EXPECT_EQ(request.error(), "missing or invalid argument: body") << c.what;
    }
  }
}

}  // namespace
}  // namespace velmora
