/*
 * Builds the in-memory Seed from the seed JSON file and from the pictures in the images folder
 * beside it. load_seed_file reads and parses the file without exceptions and hands the JSON to
 * seed_from_json. That function converts each store with store_from, which converts each user with
 * user_from. Pictures are loaded last. Any bad record fails the whole load, with a message
 * prefixed by the file path and the store domain.
 */
#include "seed_loader.h"

#include <fstream>
#include <sstream>

#include "numbers.h"

namespace velmora::demo {

bool Store::vat_registered() const {
  const auto flag = company.find("is_vat_registered");
  // Only a JSON boolean true counts as registered; the text "true" or the number 1 does not.
  return flag != company.end() && flag->is_boolean() && flag->get<bool>();
}

namespace {

std::string text_or(const Json& record, const char* key, const std::string& fallback = "") {
  const auto it = record.find(key);
  // A key holding any value other than a string, such as a number, gives the fallback.
  return it != record.end() && it->is_string() ? it->get<std::string>() : fallback;
}

Json array_or_empty(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_array() ? *it : Json::array();
}

Result<User> user_from(const Json& record) {
  User user;
  const auto id = id_of(record.value("id", Json()));
  if (!id) return fail("a user without an id");
  user.id = *id;
  user.name = text_or(record, "name");
  user.username = text_or(record, "username");
  // Email is set only when it is a string, so a missing or null email leaves the optional empty.
  if (record.contains("email") && record["email"].is_string()) user.email = record["email"].get<std::string>();
  user.password_hash = text_or(record, "password_hash");
  if (user.username.empty() || user.password_hash.empty())
    return fail("user " + std::to_string(user.id) + ": username and password_hash are required");
  return user;
}

Result<Store> store_from(const Json& record) {
  Store store;
  store.tenant_id = record.value("tenant_id", Json());
  store.domain = text_or(record, "domain");
  // tenant_id may be any JSON value, such as a number or text, but it must not be missing or null.
  if (store.domain.empty() || store.tenant_id.is_null()) return fail("a store needs tenant_id and domain");
  if (record.contains("company") && record["company"].is_object()) store.company = record["company"];
  if (record.contains("biller") && record["biller"].is_object()) store.biller = record["biller"];
  store.currency = text_or(record, "currency", "SAR");
  store.vat_rate = number_of(record.value("vat_rate", Json())).value_or(0);
  for (const Json& user : array_or_empty(record, "users")) {
    auto parsed = user_from(user);
    if (!parsed) return fail(store.domain + ": " + parsed.error());
    store.users.push_back(std::move(parsed.value()));
  }
  store.warehouses = array_or_empty(record, "warehouses");
  store.categories = array_or_empty(record, "categories");
  store.units = array_or_empty(record, "units");
  store.products = array_or_empty(record, "products");
  store.gift_cards = array_or_empty(record, "gift_cards");
  // The deposit is the back office's own bookkeeping, not part of the customer record.
  for (Json customer : array_or_empty(record, "customers")) {
    const auto id = id_of(customer.value("id", Json()));
    if (!id) return fail(store.domain + ": a customer without an id");
    store.deposits[*id] = number_of(customer.value("deposit", Json())).value_or(0);
    customer.erase("deposit");
    store.customers.push_back(std::move(customer));
  }
  // The default next_sale_id is replaced only when the seed's value yields an id.
  if (const auto next = id_of(record.value("next_sale_id", Json()))) store.next_sale_id = *next;
  return store;
}

}  // namespace

Result<Seed> seed_from_json(const Json& data) {
  if (!data.is_object() || !data.contains("stores") || !data["stores"].is_array()) {
    return fail("the seed needs a \"stores\" list");
  }
  Seed seed;
  for (const Json& record : data["stores"]) {
    auto store = store_from(record);
    if (!store) return fail(store.error());
    seed.stores.push_back(std::move(store.value()));
  }
  return seed;
}

namespace {

std::string picture_type(const std::filesystem::path& file) {
  // The extension is lowercased, so .PNG and .JPG match too. Any other extension gives an empty
  // type, and the caller skips that file.
  const std::string ext = lower_ascii(file.extension().string());
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  return "";
}

Result<std::string> read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Result<Seed> load_seed_file(const std::filesystem::path& file) {
  auto text = read_all(file);
  if (!text) return fail(text.error());
  // With exceptions turned off, bad JSON comes back as a discarded value instead of throwing.
  Json data = Json::parse(text.value(), nullptr, false);
  if (data.is_discarded()) return fail(file.string() + " is not valid JSON");
  auto seed = seed_from_json(data);
  if (!seed) return fail(file.string() + ": " + seed.error());
  std::error_code error;
  const auto folder = file.parent_path() / "images";
  // With the error_code overload, a missing images folder yields no entries rather than an error.
  // Directories and unsupported extensions are skipped, but a picture that cannot be read fails
  // the whole load.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string type = picture_type(entry.path());
    if (!entry.is_regular_file() || type.empty()) continue;
    auto bytes = read_all(entry.path());
    if (!bytes) return fail(bytes.error());
    seed->images[entry.path().filename().string()] = StoredImage{std::move(bytes.value()), type};
  }
  return seed;
}

}  // namespace velmora::demo
