/*
 * Exercises the demo back office end to end over HTTP through DemoFixture. It covers tenant
 * resolution and login, and the token and tenant-header checks on /api/pos calls. It also covers
 * the unit, product, customer and gift-card endpoints and image serving. Finally, it tests the
 * /__control plans: one-shot failures, failures limited to a path, given statuses, redirects and
 * held calls. SetUp runs before every test, so each test starts from a freshly seeded server.
 */
#include <future>

#include "demo_fixture.h"

namespace velmora::demo {
namespace {

using DemoServerTest = DemoFixture;

TEST_F(DemoServerTest, ResolvesDomainIgnoringBlanksAndCaseAndAnswersOwnSpelling) {
  // Blanks and case are ignored in the request, but the answer gives the seeded spelling and the
  // tenant_id as seeded: a number for one store and text for the other.
  const Reply vat = post("/api/tenant/resolve", Json{{"domain", "  DEMO.Velmora.test\n"}});
  EXPECT_EQ(vat.status, 200);
  EXPECT_EQ(vat.body["data"], (Json{{"tenant_id", 101}, {"domain", "demo.velmora.test"}}));

  const Reply plain = post("/api/tenant/resolve", Json{{"domain", "corner.velmora.test"}});
  EXPECT_EQ(plain.body["data"], (Json{{"tenant_id", "corner-202"}, {"domain", "Corner.Velmora.Test"}}));

  const Reply unknown = post("/api/tenant/resolve", Json{{"domain", "nowhere.test"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["success"], false);
  EXPECT_FALSE(unknown.body["message"].get<std::string>().empty());
}

TEST_F(DemoServerTest, LoginAnswersTokenUserAndTenantAndRefusesWrongPassword) {
  // The username may also be given as the user's email.
  const Reply login = post(
      "/api/login",
      Json{{"domain", " Demo.Velmora.Test "}, {"username", "cashier@demo.velmora.test"}, {"password", "demo1234"}});
  ASSERT_EQ(login.status, 200) << login.raw;
  const Json& data = login.body["data"];
  EXPECT_EQ(data["token"].get<std::string>().size(), 64u);
  EXPECT_EQ(data["user"], (Json{{"id", 1}, {"name", "كاشير تجريبي"}, {"email", "cashier@demo.velmora.test"}}));
  EXPECT_EQ(data["tenant"], (Json{{"id", 101}, {"domain", "demo.velmora.test"}}));

  const Reply plain =
      post("/api/login", Json{{"domain", kPlainDomain}, {"username", "owner"}, {"password", "corner5678"}});
  // For a user with no email, the key is left out rather than sent as null.
  EXPECT_FALSE(plain.body["data"]["user"].contains("email"));

  // A trailing blank in the password, a user of another store, and a user missing from the named
  // store are each answered 401. No refusal may contain the word token anywhere.
  for (const Json& wrong : {Json{{"domain", kVatDomain}, {"username", "cashier"}, {"password", "demo1234 "}},
                            Json{{"domain", kVatDomain}, {"username", "owner"}, {"password", "corner5678"}},
                            Json{{"domain", kPlainDomain}, {"username", "cashier"}, {"password", "demo1234"}}}) {
    const Reply refused = post("/api/login", wrong);
    EXPECT_EQ(refused.status, 401) << wrong.dump();
    EXPECT_FALSE(refused.body.dump().find("token") != std::string::npos);
  }
}

TEST_F(DemoServerTest, PosCallsNeedTheTokenOfTheStoreNamedInTheDomainHeader) {
  const httplib::Headers vat = cashier();
  const httplib::Headers plain = owner();
  const std::string vat_token = vat.find("Authorization")->second;
  // Token problems answer 401. A valid token with a missing domain or another store's domain
  // answers 403. The domain match ignores case.
  const struct {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no headers", {}, 401},
      {"unknown token", {{"Authorization", "Bearer 00ff"}, {"X-Tenant-Domain", kVatDomain}}, 401},
      {"not a bearer", {{"Authorization", vat_token.substr(7)}, {"X-Tenant-Domain", kVatDomain}}, 401},
      {"no domain", {{"Authorization", vat_token}}, 403},
      {"other store's domain", {{"Authorization", vat_token}, {"X-Tenant-Domain", kPlainDomain}}, 403},
      {"own domain in other case", {{"Authorization", vat_token}, {"X-Tenant-Domain", "DEMO.velmora.test"}}, 200},
      {"own store", vat, 200},
  };
  for (const auto& c : cases) {
    const Reply reply = get("/api/pos/warehouses", c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what;
    if (c.status != 200) {
      EXPECT_FALSE(reply.body["message"].get<std::string>().empty()) << c.what;
    }
  }
  // Each store sees only its own warehouses.
  EXPECT_EQ(get("/api/pos/warehouses", vat).body["data"].size(), 3u);
  EXPECT_EQ(get("/api/pos/warehouses", plain).body["data"].size(), 1u);
}

TEST_F(DemoServerTest, UnitWithUsedCodeIsRefusedWith422AndErrors) {
  const httplib::Headers auth = cashier();
  // Reusing the unit code pcs is refused with exactly one error under unit_code, while a fresh
  // code is stored and appears last in the list.
  const Reply duplicate = post("/api/pos/units", Json{{"unit_name", "قطعة"}, {"unit_code", "pcs"}}, auth);
  EXPECT_EQ(duplicate.status, 422);
  EXPECT_EQ(duplicate.body["errors"]["unit_code"].size(), 1u);

  const Reply created = post("/api/pos/units", Json{{"unit_name", "درزن"}, {"unit_code", "DZN"}}, auth);
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(created.body["data"]["unit_code"], "DZN");
  EXPECT_EQ(get("/api/pos/units", auth).body["data"].back()["unit_name"], "درزن");
}

TEST_F(DemoServerTest, ProductFromMultipartFormServesItsImage) {
  const httplib::Headers auth = cashier();
  // The length is given explicitly, so exactly these 19 bytes are sent and compared.
  const std::string png("\x89PNG\r\n\x1a\n-demo-bytes", 19);
  const httplib::MultipartFormDataItems form = {
      {"name", "تمر سكري", "", ""},  {"category_id", "3", "", ""},    {"unit_id", "2", "", ""},
      {"warehouse_id", "2", "", ""}, {"price", "27.5", "", ""},       {"cost", "0", "", ""},
      {"stock", "14", "", ""},       {"alert_quantity", "0", "", ""}, {"image", png, "dates photo.png", "image/png"},
  };
  const Reply created = reply_of(client->Post("/api/pos/products", auth, form));
  ASSERT_EQ(created.status, 200) << created.raw;
  const Json& product = created.body["data"];
  EXPECT_EQ(product["name"], "تمر سكري");
  EXPECT_EQ(product["price"], 27.5);
  EXPECT_FALSE(product["code"].get<std::string>().empty());
  // The form's stock value becomes a warehouse entry with a numeric qty, for the warehouse named
  // in the form.
  EXPECT_EQ(product["warehouses"], Json::parse(R"([{"warehouse_id":2,"qty":14.0}])"));

  const std::string image = product["image"].get<std::string>();
  // The uploaded name "dates photo.png" contains a blank. The stored name has no blank or slash,
  // so it fits in the single path segment of the image route.
  EXPECT_EQ(image.find_first_of("/ "), std::string::npos);
  const Reply picture = get("/images/product/small/" + image);
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.content_type, "image/png");
  EXPECT_EQ(picture.raw, png);
  EXPECT_EQ(get("/api/pos/products", auth).body["data"].back()["id"], product["id"]);

  const Reply not_image =
      reply_of(client->Post("/api/pos/products", auth,
                            httplib::MultipartFormDataItems{{"name", "x", "", ""},
                                                            {"category_id", "1", "", ""},
                                                            {"unit_id", "1", "", ""},
                                                            {"warehouse_id", "1", "", ""},
                                                            {"price", "1", "", ""},
                                                            {"image", "<html></html>", "x.html", "text/html"}}));
  EXPECT_EQ(not_image.status, 422);
  // A text/html file is refused as an image with a 422 error under image.
  EXPECT_TRUE(not_image.body["errors"].contains("image"));
}

TEST_F(DemoServerTest, CustomersBalancesAndGiftCards) {
  const httplib::Headers auth = cashier();
  // Blanks around the name are trimmed, and null optional fields are accepted.
  const Reply created = post("/api/pos/customers",
                             Json{{"name", " ليلى "},
                                  {"phone_number", "0501112222"},
                                  {"email", nullptr},
                                  {"tax_no", nullptr},
                                  {"address", nullptr}},
                             auth);
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.body["data"]["name"], "ليلى");
  const auto id = created.body["data"]["id"].get<int>();
  EXPECT_EQ(get("/api/pos/customers/" + std::to_string(id) + "/balance", auth).body["data"]["available"], 0.0);
  // Customer 3 is seeded with a deposit of 1000, while a new customer starts at 0.
  EXPECT_EQ(get("/api/pos/customers/3/balance", auth).body["data"]["available"], 1000.0);
  EXPECT_EQ(get("/api/pos/customers/999/balance", auth).status, 404);
  EXPECT_EQ(post("/api/pos/customers", Json{{"name", "  "}}, auth).status, 422);

  const Reply card = post("/api/pos/gift-cards/check", Json{{"card_no", "1000200030004000"}}, auth);
  EXPECT_EQ(card.body["data"]["available_balance"], 75.0);
  EXPECT_EQ(post("/api/pos/gift-cards/check", Json{{"card_no", "1"}}, auth).status, 404);
}

TEST_F(DemoServerTest, ControlMakesTheNextCallsFailThenAnswersNormally) {
  const httplib::Headers auth = cashier();
  // With count 1, only the next call fails; the one after it is answered normally.
  ASSERT_EQ(post("/__control", Json{{"mode", "http500_html"}, {"count", 1}}).status, 200);
  const Reply html = get("/api/pos/units", auth);
  EXPECT_EQ(html.status, 500);
  EXPECT_EQ(html.content_type.rfind("text/html", 0), 0u);
  EXPECT_EQ(get("/api/pos/units", auth).status, 200);

  // A plan limited to one path leaves other paths alone. Without a count, it keeps failing until
  // the mode is set to off, after which the empty sale body gets its ordinary 422.
  ASSERT_EQ(post("/__control", Json{{"mode", "success_false"}, {"path", "/pos/sales"}, {"message", "x"}}).status, 200);
  EXPECT_EQ(get("/api/pos/units", auth).body["success"], true);
  EXPECT_EQ(post("/api/pos/sales", Json::object(), auth).body, (Json{{"success", false}, {"message", "x"}}));
  EXPECT_EQ(post("/api/pos/sales", Json::object(), auth).body["success"], false);
  ASSERT_EQ(post("/__control", Json{{"mode", "off"}}).status, 200);
  EXPECT_EQ(post("/api/pos/sales", Json::object(), auth).status, 422);

  // An unknown mode is refused with 422.
  EXPECT_EQ(post("/__control", Json{{"mode", "explode"}}).status, 422);
}

TEST_F(DemoServerTest, ControlAnswersAGivenStatusOrRedirect) {
  const httplib::Headers auth = cashier();
  ASSERT_EQ(post("/__control",
                 Json{{"mode", "status_json"}, {"status", 429}, {"message", "Too Many Attempts."}, {"count", 1}})
                .status,
            200);
  const Reply busy = post("/api/pos/sales", Json::object(), auth);
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(busy.body, (Json{{"success", false}, {"message", "Too Many Attempts."}}));

  ASSERT_EQ(post("/__control", Json{{"mode", "redirect"}, {"location", "/api/pos/warehouses"}, {"count", 1}}).status,
            200);
  // The client does not follow the redirect here, so the 302 and its Location header are seen
  // directly.
  auto moved = client->Post("/api/pos/sales", auth, "{}", "application/json");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->get_header_value("Location"), "/api/pos/warehouses");
  EXPECT_EQ(moved->body, "");
  EXPECT_EQ(post("/api/pos/sales", Json::object(), auth).status, 422);  // the plan is spent

  // status_json without a status and redirect without a location are both refused.
  EXPECT_EQ(post("/__control", Json{{"mode", "status_json"}}).status, 422);
  EXPECT_EQ(post("/__control", Json{{"mode", "redirect"}, {"status", 307}}).status, 422);
}

TEST_F(DemoServerTest, HungCallIsAnsweredOnceThePlanChanges) {
  const httplib::Headers auth = cashier();
  ASSERT_EQ(post("/__control", Json{{"mode", "hang"}, {"count", 1}}).status, 200);
  // The held call runs on its own thread with its own client, so this thread can still post to
  // /__control.
  auto held = std::async(std::launch::async, [&] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(30, 0);
    return reply_of(other.Get("/api/pos/warehouses", auth));
  });
  // The held call must not answer while the plan stands.
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Setting the mode to off releases the held call, which is then answered normally.
  ASSERT_EQ(post("/__control", Json{{"mode", "off"}}).status, 200);
  EXPECT_EQ(held.get().status, 200);
}

// Even without a token, an unknown /api path is answered 404 with success false in the JSON
// envelope.
TEST_F(DemoServerTest, UnknownApiPathAnswersTheEnvelope) {
  const Reply reply = get("/api/nothing/here");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body["success"], false);
}

}  // namespace
}  // namespace velmora::demo
