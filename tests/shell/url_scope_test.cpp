#include "shell/url_scope.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct ScopeCase {
  const char* url;
  bool allowed;
};

class BackOfficeScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(BackOfficeScope, MatchesOnTheParsedUrl) {
  auto scope = UrlScope::from_patterns({"https://shop.example.com/api/**"});
  ASSERT_TRUE(scope.ok()) << scope.error();
  EXPECT_EQ(scope->allows(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Urls, BackOfficeScope,
                         ::testing::Values(ScopeCase{"https://shop.example.com/api", true},
                                           ScopeCase{"https://shop.example.com/api/pos/products", true},
                                           ScopeCase{"https://SHOP.example.com:443/api/pos/products?x=1#f", true},
                                           ScopeCase{"https://shop.example.com/api/./pos", true},
                                           ScopeCase{"https://shop.example.com/", false},
                                           ScopeCase{"https://shop.example.com/apix", false},
                                           ScopeCase{"https://shop.example.com/api/../admin", false},
                                           ScopeCase{"https://shop.example.com/api/%2e%2e/admin", false},
                                           ScopeCase{"https://shop.example.com/api%2F..%2Fadmin", false},
                                           ScopeCase{"https://shop.example.com/api/..%5Cadmin", false},
                                           ScopeCase{"https://shop.example.com/api\\..\\admin", false},
                                           ScopeCase{"https://shop.example.com:8443/api/pos", false},
                                           ScopeCase{"http://shop.example.com/api/pos", false},
                                           ScopeCase{"https://shop.example.com.evil.test/api/pos", false},
                                           ScopeCase{"https://shop.example.com@evil.test/api/pos", false},
                                           ScopeCase{"https://evil.test/api/pos?https://shop.example.com/api", false},
                                           ScopeCase{"https://evil.test#@shop.example.com/api", false},
                                           ScopeCase{"https://user@shop.example.com/api/pos", false},
                                           ScopeCase{"https://shop.example.com /api", false},
                                           ScopeCase{"shop.example.com/api", false}));

TEST(OpenerScope, TakesTheFourSchemesOnly) {
  auto scope = UrlScope::from_patterns({"mailto:*", "tel:*", "http://*", "https://*"});
  ASSERT_TRUE(scope.ok());
  EXPECT_TRUE(scope->allows("mailto:a@b.test"));
  EXPECT_TRUE(scope->allows("tel:+966500000000"));
  EXPECT_TRUE(scope->allows("https://example.com/x"));
  EXPECT_TRUE(scope->allows("HTTP://example.com"));
  EXPECT_FALSE(scope->allows("file:///etc/passwd"));
  EXPECT_FALSE(scope->allows("javascript:alert(1)"));
  EXPECT_FALSE(scope->allows("velmora://localhost/index.html"));
  EXPECT_FALSE(scope->allows("https:///nohost"));
}

TEST(ScopePatterns, LoopbackOriginWithPort) {
  auto scope = UrlScope::from_patterns({"http://127.0.0.1:8787/api/**"});
  ASSERT_TRUE(scope.ok());
  EXPECT_TRUE(scope->allows("http://127.0.0.1:8787/api/tenant/resolve"));
  EXPECT_FALSE(scope->allows("http://127.0.0.1:8788/api/tenant/resolve"));
  EXPECT_FALSE(scope->allows("http://127.0.0.1/api/tenant/resolve"));
  EXPECT_FALSE(scope->allows("http://localhost:8787/api/tenant/resolve"));
}

}  // namespace
}  // namespace velmora
