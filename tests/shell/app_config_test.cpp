/*
 * Checks the fixed identity and window settings that build_app_context gives for an empty input.
 * Also checks the permission set that build_permission_set derives from a base URL: which commands
 * it grants to the main window, and how its http and opener scopes match URLs.
 */
#include <gtest/gtest.h>

#include "build_settings.h"
#include "lib/app_context.h"
#include "lib/permission_set.h"

namespace velmora {
namespace {

TEST(AppContextTest, IdentityAndWindow) {
  auto context = build_app_context({});
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->title, "VELMORA POS");
  EXPECT_EQ(context->version, "0.1.0");
  EXPECT_EQ(context->identifier, "com.velmora.pos");
  EXPECT_EQ(context->window_label, "main");
  EXPECT_EQ(context->width, 800);
  EXPECT_EQ(context->height, 600);
  EXPECT_EQ(context->window_icon.size(), 4096u);
}

TEST(PermissionSetTest, OneHundredAndThreeCommandsForMainOnly) {
  auto set = build_permission_set("https://shop.example.com/api");
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->size(), 103u);
  EXPECT_EQ(set->window_label(), "main");
  for (const char* name :
       {"plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close", "plugin:http|fetch",
        "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
        "plugin:http|fetch_cancel_body", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
    EXPECT_EQ(set->commands().count(name), 1u) << name;
  }
  // rfind at position 0 matches only a prefix, so this counts commands whose name starts with the
  // os plugin prefix; the set must grant none of them.
  std::size_t os = 0;
  for (const auto& name : set->commands()) os += name.rfind("plugin:os|", 0) == 0;
  EXPECT_EQ(os, 0u);
}

TEST(PermissionSetTest, HttpScopeFollowsTheBaseUrl) {
  auto set = build_permission_set("https://shop.example.com/api");
  ASSERT_TRUE(set.ok());
  const UrlScope* http = set->scope("http");
  ASSERT_NE(http, nullptr);
  EXPECT_TRUE(http->allows("https://shop.example.com/api/pos/products"));
  // The root of the same host lies outside the base URL's /api path and is refused, while a path
  // below it is allowed.
  EXPECT_FALSE(http->allows("https://shop.example.com/"));
  EXPECT_TRUE(set->scope("opener")->allows("tel:123"));
}

}  // namespace
}  // namespace velmora
