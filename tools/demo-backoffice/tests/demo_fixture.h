/*
 * Test base that loads the seed file named by VELMORA_DEMO_SEED_FILE and appends generated
 * products, with the count held in generated and zero by default. It then starts a DemoServer on
 * port 0 and points an httplib client at the bound port. Tests use post and get, which return a
 * Reply, and sign_in, which returns the headers every guarded /api/pos call needs. TearDown drops
 * the client before stopping the server.
 */
#pragma once
// A demo back office on a free loopback port, seeded from the shipped seed file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "demo_server.h"
#include "generated_catalogue.h"
#include "password_hash.h"
#include "seed_loader.h"

namespace velmora::demo {

inline constexpr const char* kVatDomain = "demo.velmora.test";
// The mixed case in this domain lets tests check that answers keep each store's own spelling.
inline constexpr const char* kPlainDomain = "Corner.Velmora.Test";

struct Reply {
  int status = 0;
  Json body;
  std::string raw;
  std::string content_type;
};

class DemoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_sodium().ok());
    auto seed = load_seed_file(VELMORA_DEMO_SEED_FILE);
    ASSERT_TRUE(seed.ok()) << seed.error();
    add_generated_products(seed.value(), generated);
    server = std::make_unique<DemoServer>(std::move(seed.value()));
    // Port 0 lets the system pick a free port, and start answers the port actually bound.
    auto bound = server->start(0);
    ASSERT_TRUE(bound.ok()) << bound.error();
    port = bound.value();
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(30, 0);
  }

  void TearDown() override {
    client.reset();
    if (server) server->stop();
  }

  static Reply reply_of(const httplib::Result& result) {
    Reply reply;
    // A failed request leaves status 0 and an empty body.
    if (!result) return reply;
    reply.status = result->status;
    reply.raw = result->body;
    reply.content_type = result->get_header_value("Content-Type");
    // A body that is not JSON parses to a discarded value instead of throwing, and raw still holds
    // the text.
    reply.body = Json::parse(result->body, nullptr, false);
    return reply;
  }

  Reply post(const std::string& path, const Json& body, const httplib::Headers& headers = {}) {
    return reply_of(client->Post(path.c_str(), headers, body.dump(), "application/json"));
  }

  Reply get(const std::string& path, const httplib::Headers& headers = {}) {
    return reply_of(client->Get(path.c_str(), headers));
  }

  // Signs in and answers the headers of every /pos call.
  httplib::Headers sign_in(const std::string& domain, const std::string& user, const std::string& password) {
    const Reply login = post("/api/login", Json{{"domain", domain}, {"username", user}, {"password", password}});
    EXPECT_EQ(login.status, 200) << login.raw;
    // Empty headers make any later /pos call from the test answer 401.
    if (login.status != 200) return {};
    return {{"Authorization", "Bearer " + login.body["data"]["token"].get<std::string>()}, {"X-Tenant-Domain", domain}};
  }

  httplib::Headers cashier() { return sign_in(kVatDomain, "cashier", "demo1234"); }
  httplib::Headers owner() { return sign_in(kPlainDomain, "owner", "corner5678"); }

  std::size_t generated = 0;  // products generated after the seeded ones, as --products does
  std::unique_ptr<DemoServer> server;
  std::unique_ptr<httplib::Client> client;
  int port = 0;
};

}  // namespace velmora::demo
