#pragma once
// One tenant store of the demo back office, as held in memory. Catalogue
// records are kept in the form they are sent, so seeded extra keys pass through.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace velmora::demo {

struct User {
  std::int64_t id = 0;
  std::string name;
  std::string username;
  std::optional<std::string> email;
  std::string password_hash;
};

struct StoredImage {
  std::string bytes;
  std::string content_type;
};

struct Store {
  Json tenant_id;      // a number or a text, answered as seeded
  std::string domain;  // the store's own spelling
  Json company = Json::object();
  Json biller = Json::object();
  std::string currency = "SAR";
  double vat_rate = 0;  // percent, included in the prices; 0 when not VAT-registered
  std::vector<User> users;
  Json warehouses = Json::array();
  Json categories = Json::array();
  Json units = Json::array();
  Json customers = Json::array();
  Json products = Json::array();
  Json gift_cards = Json::array();
  std::map<std::int64_t, double> deposits;  // customer id to spendable deposit
  std::vector<Json> sales;
  std::map<std::string, std::int64_t> sale_by_local_id;
  std::int64_t next_sale_id = 1001;

  bool vat_registered() const;
};

struct Seed {
  std::vector<Store> stores;
  std::map<std::string, StoredImage> images;  // file name to picture
};

}  // namespace velmora::demo
