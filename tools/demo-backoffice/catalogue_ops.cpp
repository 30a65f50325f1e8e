/*
 * Implements the catalogue operations of BackofficeState and the JSON helpers the operation files
 * share. Each operation reaches the caller's store by the index in Caller under the one mutex.
 * Read operations return whole lists. The create operations first validate and collect field
 * errors into one 422 refusal, and only then assign the next id and append the record. An uploaded
 * picture goes into the image map under a generated name, which the product records and image()
 * serves.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "backoffice_state.h"
#include "numbers.h"

namespace velmora::demo {

Json* find_by_id(Json& list, std::int64_t id) {
  for (Json& record : list) {
    // A record matches when its "id" reads through id_of as the wanted number; the first match is
    // returned, or null when none matches.
    if (id_of(record.value("id", Json())) == id) return &record;
  }
  return nullptr;
}

const Json* find_by_id(const Json& list, std::int64_t id) { return find_by_id(const_cast<Json&>(list), id); }

std::string text_of(const Json& record, const char* key) {
  // Gives "" for a non-object, a missing key or a non-string value, so callers treat all three as
  // blank.
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string now_iso8601() {
  const auto now = std::chrono::system_clock::now();
  // The milliseconds come from the same time point, because time_t keeps only whole seconds; the
  // result ends in UTC like "T12:30:05.042Z".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

namespace {

std::int64_t next_id(const Json& list) {
  std::int64_t top = 0;
  // A record whose id does not read as a number counts as 0, so ids 3 and 7 give 8 and an empty
  // list gives 1.
  for (const Json& record : list) top = std::max(top, id_of(record.value("id", Json())).value_or(0));
  return top + 1;
}

Json optional_text(const Json& body, const char* key) {
  const std::string text = trimmed(text_of(body, key));
  // Blank or whitespace-only text becomes JSON null rather than "".
  return text.empty() ? Json() : Json(text);
}

const std::string kInvalid = "The given data was invalid.";

// Keeps an uploaded file name to letters, digits, dot, dash and underscore.
std::string safe_file_name(const std::string& name) {
  std::string out;
  // Only the part after the last slash or backslash is kept, so "C:\pics\my photo.png" becomes
  // "my_photo.png". Every other byte turns into an underscore, including each byte of a multi-byte
  // UTF-8 character.
  for (char c : name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1)) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    out.push_back(plain ? c : '_');
  }
  // Keeping the last 80 characters keeps the extension. Leading dots are then dropped, and a name
  // left empty becomes "image".
  if (out.size() > 80) out = out.substr(out.size() - 80);
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out.empty() ? "image" : out;
}

}  // namespace

Answer BackofficeState::products(const Caller& caller) const {
  // caller.store is the index that authorise found for the token, and each read passes a copy of
  // the whole list out under the lock.
  std::lock_guard lock(mutex_);
  return success(stores_[caller.store].products);
}

Answer BackofficeState::warehouses(const Caller& caller) const {
  std::lock_guard lock(mutex_);
  return success(stores_[caller.store].warehouses);
}

Answer BackofficeState::categories(const Caller& caller) const {
  std::lock_guard lock(mutex_);
  return success(stores_[caller.store].categories);
}

Answer BackofficeState::units(const Caller& caller) const {
  std::lock_guard lock(mutex_);
  return success(stores_[caller.store].units);
}

Answer BackofficeState::customers(const Caller& caller) const {
  std::lock_guard lock(mutex_);
  return success(stores_[caller.store].customers);
}

Answer BackofficeState::customer_balance(const Caller& caller, const std::string& customer_id) const {
  // The id comes from the path text. An id that does not parse or names no customer gives 404, and
  // a customer with no deposit entry has 0 available.
  const auto id = id_of(Json(customer_id));
  std::lock_guard lock(mutex_);
  const Store& store = stores_[caller.store];
  if (!id || !find_by_id(store.customers, *id)) return refusal(404, "العميل غير موجود");
  const auto deposit = store.deposits.find(*id);
  const double available = deposit == store.deposits.end() ? 0.0 : deposit->second;
  return success(Json{{"customer_id", *id}, {"available", round_money(available)}});
}

Answer BackofficeState::check_gift_card(const Caller& caller, const Json& body) const {
  const std::string card_no = trimmed(text_of(body, "card_no"));
  if (card_no.empty()) return refusal(422, "أدخل رقم بطاقة الهدية");
  std::lock_guard lock(mutex_);
  for (const Json& card : stores_[caller.store].gift_cards) {
    // The card number must match exactly after the request's value is trimmed, and the first
    // matching card is answered.
    if (text_of(card, "card_no") != card_no) continue;
    Json answer = card;
    const double amount = number_of(card.value("amount", Json())).value_or(0);
    const double expense = number_of(card.value("expense", Json())).value_or(0);
    // A missing amount or expense counts as 0, so amount 100 with expense 35.5 gives 64.5
    // available.
    answer["available_balance"] = round_money(amount - expense);
    return success(std::move(answer));
  }
  return refusal(404, "بطاقة الهدية غير موجودة");
}

Answer BackofficeState::create_customer(const Caller& caller, const Json& body) {
  const Json name = optional_text(body, "name");
  if (name.is_null()) return refusal(422, kInvalid, Json{{"name", Json::array({"اسم العميل مطلوب"})}});
  std::lock_guard lock(mutex_);
  Store& store = stores_[caller.store];
  const std::int64_t id = next_id(store.customers);
  Json customer = {{"id", id},
                   {"name", name},
                   {"company_name", nullptr},
                   {"phone_number", optional_text(body, "phone_number")},
                   {"email", optional_text(body, "email")},
                   {"tax_no", optional_text(body, "tax_no")},
                   {"address", optional_text(body, "address")}};
  store.customers.push_back(customer);
  // A zero deposit entry is made together with the customer, so the balance lookup finds an entry
  // from the start.
  store.deposits[id] = 0;
  return success(std::move(customer), "تم إضافة العميل بنجاح");
}

Answer BackofficeState::create_unit(const Caller& caller, const Json& body) {
  const std::string name = trimmed(text_of(body, "unit_name"));
  const std::string code = trimmed(text_of(body, "unit_code"));
  std::lock_guard lock(mutex_);
  Store& store = stores_[caller.store];
  // All field errors are gathered before refusing, so a form missing both fields gets both
  // messages in one 422.
  Json errors = Json::object();
  if (name.empty()) errors["unit_name"] = Json::array({"اسم الوحدة مطلوب"});
  if (code.empty()) {
    errors["unit_code"] = Json::array({"رمز الوحدة مطلوب"});
  } else {
    for (const Json& unit : store.units) {
      // Codes compare ignoring ASCII case, so "KG" is taken when "kg" exists.
      if (lower_ascii(text_of(unit, "unit_code")) == lower_ascii(code)) {
        errors["unit_code"] = Json::array({"رمز الوحدة مستخدم مسبقاً"});
        break;
      }
    }
  }
  if (!errors.empty()) return refusal(422, kInvalid, std::move(errors));
  Json unit = {{"id", next_id(store.units)}, {"unit_name", name}, {"unit_code", code}};
  store.units.push_back(unit);
  return success(std::move(unit), "تم إضافة الوحدة بنجاح");
}

Answer BackofficeState::create_product(const Caller& caller, const ProductForm& form) {
  const auto field = [&](const char* key) {
    const auto it = form.fields.find(key);
    return it == form.fields.end() ? std::string() : trimmed(it->second);
  };
  const auto optional_number = [&](const char* key) -> std::optional<double> {
    const std::string text = field(key);
    // A blank optional number counts as 0, while text that does not parse gives nullopt and so an
    // error below.
    return text.empty() ? std::optional<double>(0.0) : number_of_text(text);
  };

  std::lock_guard lock(mutex_);
  Store& store = stores_[caller.store];
  Json errors = Json::object();
  const std::string name = field("name");
  if (name.empty()) errors["name"] = Json::array({"اسم المنتج مطلوب"});
  const auto category_id = id_of(Json(field("category_id")));
  if (!category_id || !find_by_id(store.categories, *category_id))
    errors["category_id"] = Json::array({"التصنيف غير موجود"});
  const auto unit_id = id_of(Json(field("unit_id")));
  const Json* unit = unit_id ? find_by_id(store.units, *unit_id) : nullptr;
  if (!unit) errors["unit_id"] = Json::array({"الوحدة غير موجودة"});
  const auto warehouse_id = id_of(Json(field("warehouse_id")));
  if (!warehouse_id || !find_by_id(store.warehouses, *warehouse_id)) {
    errors["warehouse_id"] = Json::array({"المستودع غير موجود"});
  }
  const auto price = number_of_text(field("price"));
  // The price is required; it may be 0 but not negative.
  if (!price || *price < 0) errors["price"] = Json::array({"سعر البيع غير صالح"});
  const auto cost = optional_number("cost");
  const auto stock = optional_number("stock");
  const auto alert = optional_number("alert_quantity");
  if (!cost) errors["cost"] = Json::array({"سعر التكلفة غير صالح"});
  if (!stock) errors["stock"] = Json::array({"المخزون غير صالح"});
  if (!alert) errors["alert_quantity"] = Json::array({"كمية التنبيه غير صالحة"});
  std::string code = field("code");
  for (const Json& product : store.products) {
    // Product codes compare exactly. An empty code is not checked here, because one is generated
    // below.
    if (!code.empty() && text_of(product, "code") == code) errors["code"] = Json::array({"الكود مستخدم مسبقاً"});
  }
  // The upload counts as a picture only when its content type begins with "image/".
  if (form.image && form.image->content_type.rfind("image/", 0) != 0) {
    errors["image"] = Json::array({"الملف المرفوع ليس صورة"});
  }
  if (!errors.empty()) return refusal(422, kInvalid, std::move(errors));

  const std::int64_t id = next_id(store.products);
  // A product sent without a code gets a free numeric one.
  for (std::int64_t n = 20000000 + id; code.empty(); ++n) {
    const std::string candidate = std::to_string(n);
    const bool taken = std::any_of(store.products.begin(), store.products.end(),
                                   [&](const Json& p) { return text_of(p, "code") == candidate; });
    if (!taken) code = candidate;
  }
  Json image = nullptr;
  if (form.image) {
    // The counter part keeps stored names distinct even when two uploads share a file name, as in
    // "3-my_photo.png".
    const std::string stored = std::to_string(next_image_++) + "-" + safe_file_name(form.image->filename);
    images_[stored] = StoredImage{form.image->bytes, form.image->content_type};
    image = stored;
  }
  // Reaching here means no error was recorded, so price, cost, stock, alert, the three ids and the
  // unit all hold values. The code doubles as the barcode, and the stock goes to the one chosen
  // warehouse.
  Json product = {{"id", id},
                  {"name", name},
                  {"code", code},
                  {"barcode", code},
                  {"price", *price},
                  {"cost", *cost},
                  {"category_id", *category_id},
                  {"unit_id", *unit_id},
                  {"sale_unit", text_of(*unit, "unit_code")},
                  {"alert_quantity", *alert},
                  {"product_details", field("product_details").empty() ? Json() : Json(field("product_details"))},
                  {"image", image},
                  {"product_batch_id", nullptr},
                  {"imei_number", nullptr},
                  {"warehouses", Json::array({Json{{"warehouse_id", *warehouse_id}, {"qty", *stock}}})}};
  store.products.push_back(product);
  return success(std::move(product), "تم إضافة المنتج بنجاح");
}

std::optional<StoredImage> BackofficeState::image(const std::string& name) const {
  std::lock_guard lock(mutex_);
  // Returns a copy of the stored picture, or nothing for an unknown name.
  const auto it = images_.find(name);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

}  // namespace velmora::demo
