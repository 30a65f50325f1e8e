#pragma once
// The whole state of the demo back office and every operation on it. All
// operations take one lock, so calls from the server's worker threads never
// interleave; a password check runs outside it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "answer.h"
#include "store.h"

namespace velmora::demo {

// Who a /pos call comes from: the token's store and user.
struct Caller {
  std::size_t store = 0;
  std::int64_t user_id = 0;
};

struct UploadedFile {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

// The new-product form: its text fields by name and the optional picture.
struct ProductForm {
  std::map<std::string, std::string> fields;
  std::optional<UploadedFile> image;
};

class BackofficeState {
 public:
  explicit BackofficeState(Seed seed);

  // Store onboarding and sign-in (auth_ops.cpp).
  Answer resolve_tenant(const Json& body) const;
  Answer login(const Json& body);
  // The token and store check of every /pos call: the caller, or the refusal to answer.
  std::variant<Caller, Answer> authorise(const std::string& authorization, const std::string& tenant_domain) const;

  // Catalogue (catalogue_ops.cpp).
  Answer products(const Caller& caller) const;
  Answer warehouses(const Caller& caller) const;
  Answer categories(const Caller& caller) const;
  Answer units(const Caller& caller) const;
  Answer customers(const Caller& caller) const;
  Answer customer_balance(const Caller& caller, const std::string& customer_id) const;
  Answer check_gift_card(const Caller& caller, const Json& body) const;
  Answer create_customer(const Caller& caller, const Json& body);
  Answer create_unit(const Caller& caller, const Json& body);
  Answer create_product(const Caller& caller, const ProductForm& form);
  std::optional<StoredImage> image(const std::string& name) const;

  // Sales (sale_ops.cpp).
  Answer create_sale(const Caller& caller, const Json& body);
  Answer sale_receipt(const Caller& caller, const std::string& sale_id) const;

 private:
  const Store* store_by_domain(const std::string& domain) const;

  mutable std::mutex mutex_;
  std::vector<Store> stores_;
  std::map<std::string, StoredImage> images_;
  std::map<std::string, Caller> sessions_;  // bearer token to caller
  std::int64_t next_image_ = 1;
};

// Lookups shared by the operation files.
Json* find_by_id(Json& list, std::int64_t id);
const Json* find_by_id(const Json& list, std::int64_t id);
std::string text_of(const Json& record, const char* key);
std::string now_iso8601();

}  // namespace velmora::demo
