#include "shell/url_scope.h"

#include <gtest/gtest.h>

#include "shell/url.h"
#include "support/turkish_locale.h"

namespace velmora {
namespace {

struct ScopeCase {
  const char* url;
  bool allowed;
};

class BackOfficeScope : public ::testing::TestWithParam<ScopeCase> {};

// Every case is matched against the same single pattern.
TEST_P(BackOfficeScope, MatchesOnTheParsedUrl) {
  auto scope = UrlScope::from_patterns({"https://shop.example.com/api/**"});
  ASSERT_TRUE(scope.ok()) << scope.error();
  EXPECT_EQ(scope->allows(GetParam().url), GetParam().allowed) << GetParam().url;
}

// Allowed: the bare prefix, a path below it, an upper-case host with the default port written out,
// a query and a fragment, and a ./ that resolves away. Refused: a ../ leaving /api, whether
// written plainly, percent-encoded or with backslashes. Also refused: a sibling like /apix,
// another port or scheme, a host with a suffix or user info, a host that only appears in the query
// or fragment, a space before the path, and no scheme.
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
  // The scheme matches whatever its case.
  EXPECT_TRUE(scope->allows("HTTP://example.com"));
  EXPECT_FALSE(scope->allows("file:///etc/passwd"));
  EXPECT_FALSE(scope->allows("javascript:alert(1)"));
  // The program's own scheme is not among the four.
  EXPECT_FALSE(scope->allows("velmora://localhost/index.html"));
  // Even under a bare scheme pattern, an https URL must name a host.
  EXPECT_FALSE(scope->allows("https:///nohost"));
}

TEST(ScopePatterns, LoopbackOriginWithPort) {
  auto scope = UrlScope::from_patterns({"http://127.0.0.1:8787/api/**"});
  ASSERT_TRUE(scope.ok());
  EXPECT_TRUE(scope->allows("http://127.0.0.1:8787/api/tenant/resolve"));
  EXPECT_FALSE(scope->allows("http://127.0.0.1:8788/api/tenant/resolve"));
  EXPECT_FALSE(scope->allows("http://127.0.0.1/api/tenant/resolve"));
  // Hosts compare as written and are not resolved, so localhost is not the loopback address. A
  // missing port means the scheme's default, 80, not 8787.
  EXPECT_FALSE(scope->allows("http://localhost:8787/api/tenant/resolve"));
}

// GTK sets the program's locale from the environment. Under a Turkish one the
// C library lowers 'I' to 'I'; schemes, hosts and percent-escapes fold in ASCII.
TEST(ScopeUnderATurkishLocale, SchemesAndHostsFoldInAsciiOnly) {
  testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active());
  // Scheme and host come out lower-cased and the port is kept out of host.
  auto parsed = parse_url("HTTPS://BILLING.SHOP.EXAMPLE:8443/API/Items");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->scheme, "https");
  EXPECT_EQ(parsed->host, "billing.shop.example");
  EXPECT_EQ(parsed->path, "/API/Items");  // a path keeps its case

  // The pattern itself is written in mixed case and folded the same way.
  auto scope = UrlScope::from_patterns({"HTTPS://Billing.Shop.Example/api/**"});
  ASSERT_TRUE(scope.ok()) << scope.error();
  const ScopeCase cases[] = {
      {"https://billing.shop.example/api/pos", true},
      {"HTTPS://BILLING.SHOP.EXAMPLE/api/pos", true},
      {"hTTpS://bILLiNG.Shop.Example:443/api/pos", true},
      {"https://billing.shop.example/API/pos", false},
      {"https://b\u0131lling.shop.example/api/pos", false},  // dotless ı is not i
      {"https://B\u0130LLING.shop.example/api/pos", false},  // dotted İ is not I
      {"https://billing.shop.example/api%2fpos/..%2F..%2Fadmin", false},
      {"https://billing.shop.example/api/..%5cadmin", false},
      {"https://billing.shop.example/api/%49tems", true},
  };
  for (const auto& c : cases) EXPECT_EQ(scope->allows(c.url), c.allowed) << c.url;

  auto opener = UrlScope::from_patterns({"mailto:*", "tel:*", "http://*", "https://*"});
  ASSERT_TRUE(opener.ok());
  // Scheme patterns fold the URL's scheme case as well.
  EXPECT_TRUE(opener->allows("MAILTO:store@shop.example"));
  EXPECT_TRUE(opener->allows("HTTPS://WIKI.EXAMPLE/"));
}

}  // namespace
}  // namespace velmora
