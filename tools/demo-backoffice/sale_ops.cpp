// Sale creation and receipts. A sale is recorded once per local sale id: the
// same id again answers the first sale and changes nothing, so a client that
// lost an answer can send the sale again safely.
#include <algorithm>
#include <cstdio>
#include <map>

#include "backoffice_state.h"
#include "numbers.h"
#include "zatca_qr.h"

namespace velmora::demo {

namespace {

// This generic message is used when the sale body is not a JSON object at all.
const std::string kInvalid = "The given data was invalid.";

// One sale line, read from position k of the body's parallel arrays. qty defaults to 1, price to
// 0, and subtotal to qty times price. The other three fields are copied through as sent.
struct Line {
  std::int64_t product_id = 0;
  double qty = 1;
  double price = 0;
  double subtotal = 0;
  Json sale_unit;
  Json code;
  Json imei_number;
};

// A missing key, a value that is not an array, or an array shorter than k all give a null Json. So
// each per-line array may be shorter than product_id, and the line falls back to its defaults.
Json element(const Json& body, const char* key, std::size_t k) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_array() || k >= it->size()) return Json();
  return (*it)[k];
}

// The stock entry of one warehouse in a product's list, and the key holding its quantity.
Json* stock_entry(Json& product, std::int64_t warehouse_id, std::string& qty_key) {
  // An entry is matched by warehouse_id, or by id when warehouse_id is absent. Its quantity key is
  // the first of qty, quantity and stock that is present. A matching entry that has none of those
  // keys is passed over and the search goes on. qty_key is written only when an entry is returned.
  auto list = product.find("warehouses");
  if (list == product.end() || !list->is_array()) return nullptr;
  for (Json& entry : *list) {
    const Json key = entry.contains("warehouse_id") ? entry["warehouse_id"] : entry.value("id", Json());
    if (id_of(key) != warehouse_id) continue;
    for (const char* name : {"qty", "quantity", "stock"}) {
      if (entry.contains(name)) {
        qty_key = name;
        return &entry;
      }
    }
  }
  return nullptr;
}

// A missing entry or a quantity that is not a number counts as zero stock. Since every line
// quantity is positive, such a product can never be sold from that warehouse.
double stock_of(Json& product, std::int64_t warehouse_id) {
  std::string key;
  Json* entry = stock_entry(product, warehouse_id, key);
  return entry ? number_of((*entry)[key]).value_or(0) : 0;
}

// The product name falls back from name to title, and then to a fixed placeholder.
std::string product_name(const Json& product) {
  const std::string name = text_of(product, "name");
  if (!name.empty()) return name;
  const std::string title = text_of(product, "title");
  return title.empty() ? "منتج" : title;
}

// When gift_card_id yields an id, only that id is looked up, and the code is ignored even if no
// card has that id. Otherwise the trimmed gift_card_code must equal a card's card_no exactly, and
// an empty code finds nothing.
Json* gift_card_of(Store& store, const Json& body) {
  if (const auto id = id_of(body.value("gift_card_id", Json()))) return find_by_id(store.gift_cards, *id);
  const std::string code = trimmed(text_of(body, "gift_card_code"));
  if (code.empty()) return nullptr;
  for (Json& card : store.gift_cards) {
    if (text_of(card, "card_no") == code) return &card;
  }
  return nullptr;
}

std::string reference_for(std::int64_t id) {
  char text[32];
  // The id is zero-padded to six digits, so 1001 gives POS-001001, while 1234567 is printed in
  // full as POS-1234567.
  std::snprintf(text, sizeof text, "POS-%06lld", static_cast<long long>(id));
  return text;
}

}  // namespace

Answer BackofficeState::create_sale(const Caller& caller, const Json& body) {
  if (!body.is_object()) return refusal(422, kInvalid);
  // The whole sale runs under the mutex. This keeps the replay lookup, the stock checks and the
  // later decrements on one consistent view of the store.
  std::lock_guard lock(mutex_);
  Store& store = stores_[caller.store];

  const std::string local_id = trimmed(text_of(body, "local_sale_id"));
  // A known local id answers the first sale's id and reference before any validation. A resend
  // with a changed body therefore records nothing new and still gets the original answer.
  if (!local_id.empty()) {
    const auto known = store.sale_by_local_id.find(local_id);
    if (known != store.sale_by_local_id.end()) {
      return success(Json{{"id", known->second}, {"reference_no", reference_for(known->second)}},
                     "تم تسجيل هذا البيع مسبقاً");
    }
  }

  const auto warehouse_id = id_of(body.value("warehouse_id", Json()));
  if (!warehouse_id || !find_by_id(store.warehouses, *warehouse_id)) {
    return refusal(422, "المستودع غير موجود", Json{{"warehouse_id", Json::array({"المستودع غير موجود"})}});
  }
  const auto customer_id = id_of(body.value("customer_id", Json()));
  if (!customer_id || !find_by_id(store.customers, *customer_id)) {
    return refusal(422, "العميل غير موجود", Json{{"customer_id", Json::array({"العميل غير موجود"})}});
  }
  const auto products = body.find("product_id");
  if (products == body.end() || !products->is_array() || products->empty()) {
    return refusal(422, "لا توجد أصناف في البيع");
  }

  std::vector<Line> lines;
  // Quantities are summed per product, so lines for the same product are checked together. For
  // example, lines of 3 and 4 against a stock of 6 are refused, even though each line fits alone.
  std::map<std::int64_t, double> wanted;  // product id to the quantity of all its lines
  double sum_qty = 0;
  double sum_subtotal = 0;
  for (std::size_t k = 0; k < products->size(); ++k) {
    Line line;
    const auto id = id_of((*products)[k]);
    // The first unknown or unreadable product id refuses the whole sale.
    if (!id || !find_by_id(store.products, *id)) return refusal(422, "المنتج غير موجود");
    line.product_id = *id;
    line.qty = number_of(element(body, "qty", k)).value_or(1);
    if (line.qty <= 0) return refusal(422, "الكمية غير صحيحة");
    line.price = number_of(element(body, "net_unit_price", k)).value_or(0);
    // With no subtotal sent, qty 2 at price 7.5 gives 15.
    line.subtotal = number_of(element(body, "subtotal", k)).value_or(line.qty * line.price);
    line.sale_unit = element(body, "sale_unit", k);
    line.code = element(body, "product_code", k);
    line.imei_number = element(body, "imei_number", k);
    wanted[line.product_id] += line.qty;
    sum_qty += line.qty;
    sum_subtotal += line.subtotal;
    lines.push_back(std::move(line));
  }
  // Stock is checked only after every line has parsed. The refusal names the first short product
  // in id order.
  for (const auto& [id, qty] : wanted) {
    Json& product = *find_by_id(store.products, id);
    if (qty > stock_of(product, *warehouse_id)) {
      return refusal(422, "الكمية المطلوبة من " + product_name(product) + " غير متوفرة في المستودع");
    }
  }

  // Client totals are taken as sent and are not compared with the line sums; only a missing
  // grand_total falls back to the sum of the subtotals.
  const double grand_total = number_of(body.value("grand_total", Json())).value_or(sum_subtotal);
  const double paid = number_of(body.value("paid_amount", Json())).value_or(0);
  if (paid < 0) return refusal(422, "مبلغ الدفع غير صحيح");
  // Only the paid amount up to the grand total is charged to a card or deposit. Paying 120 on a
  // total of 100 charges 100, while paid_amount is still stored as 120.
  const double applied = std::min(paid, grand_total);
  const std::string mode = text_of(body, "payment_mode");
  Json* card = nullptr;
  if (mode == "Gift Card") {
    card = gift_card_of(store, body);
    if (!card) return refusal(422, "بطاقة الهدية غير موجودة");
    const double balance =
        number_of(card->value("amount", Json())).value_or(0) - number_of(card->value("expense", Json())).value_or(0);
    // The 0.005 margin accepts a balance short by less than half a cent: a balance of 49.996
    // covers 50.
    if (balance + 0.005 < applied) return refusal(422, "رصيد بطاقة الهدية غير كافٍ");
  }
  // operator[] reads a customer with no deposit entry as 0, and it adds that entry to the map.
  if (mode == "Deposit" && store.deposits[*customer_id] + 0.005 < applied) {
    return refusal(422, "رصيد العميل غير كافٍ");
  }

  // Every check passed: from here on the sale is recorded.
  for (const auto& [id, qty] : wanted) {
    std::string key;
    // entry cannot be null here. A missing entry reads as zero stock, and every wanted quantity is
    // positive, so the stock check above would already have refused the sale.
    Json* entry = stock_entry(*find_by_id(store.products, id), *warehouse_id, key);
    (*entry)[key] = number_of((*entry)[key]).value_or(0) - qty;
  }
  if (card) {
    (*card)["expense"] = round_money(number_of(card->value("expense", Json())).value_or(0) + applied);
  }
  if (mode == "Deposit") store.deposits[*customer_id] = round_money(store.deposits[*customer_id] - applied);

  // The id is taken only after every check has passed, so a refused sale uses up no number. The
  // counter starts from the seed's next_sale_id.
  const std::int64_t id = store.next_sale_id++;
  Json items = Json::array();
  for (const Line& line : lines) {
    items.push_back(Json{{"product_id", line.product_id},
                         {"qty", line.qty},
                         {"net_unit_price", line.price},
                         {"subtotal", line.subtotal},
                         {"sale_unit", line.sale_unit},
                         {"product_code", line.code},
                         {"imei_number", line.imei_number}});
  }
  store.sales.push_back(Json{{"id", id},
                             {"reference_no", reference_for(id)},
                             {"created_at", now_iso8601()},
                             {"user_id", caller.user_id},
                             {"warehouse_id", *warehouse_id},
                             {"customer_id", *customer_id},
                             {"items", std::move(items)},
                             {"total_qty", number_of(body.value("total_qty", Json())).value_or(sum_qty)},
                             {"total_price", number_of(body.value("total_price", Json())).value_or(sum_subtotal)},
                             {"grand_total", grand_total},
                             {"paid_amount", paid},
                             {"payment_mode", mode},
                             {"payment_note", body.value("payment_note", Json())},
                             {"gift_card_id", card ? card->value("id", Json()) : Json()},
                             {"local_sale_id", local_id.empty() ? Json() : Json(local_id)}});
  // The local id is mapped only after the sale has been stored. Sales sent without a local id are
  // never deduplicated.
  if (!local_id.empty()) store.sale_by_local_id[local_id] = id;
  return success(Json{{"id", id}, {"reference_no", reference_for(id)}}, "تم حفظ البيع بنجاح");
}

Answer BackofficeState::sale_receipt(const Caller& caller, const std::string& sale_id) const {
  // If id_of yields no id for the text, no sale matches and the answer is 404.
  const auto id = id_of(Json(sale_id));
  std::lock_guard lock(mutex_);
  const Store& store = stores_[caller.store];
  const Json* sale = nullptr;
  for (const Json& candidate : store.sales) {
    // The scan does not stop at the first match, so the last sale with the id wins. Ids come from
    // a counter, so there is normally one match.
    if (id && candidate["id"].get<std::int64_t>() == *id) sale = &candidate;
  }
  if (!sale) return refusal(404, "الفاتورة غير موجودة");

  // VAT is included in the prices; a store that is not registered charges none.
  const double rate = store.vat_registered() ? store.vat_rate : 0.0;
  Json items = Json::array();
  double total_tax = 0;
  for (const Json& line : (*sale)["items"]) {
    const Json* product = find_by_id(store.products, line["product_id"].get<std::int64_t>());
    const double total = line["subtotal"].get<double>();
    // Tax is taken out of a VAT-inclusive total. A total of 115 at a rate of 15 gives 115 × 15 /
    // 115 = 15.00. Each line is rounded, and the sum is rounded again at the end.
    const double tax = round_money(total * rate / (100.0 + rate));
    total_tax += tax;
    items.push_back(Json{{"name", product ? product_name(*product) : "منتج"},
                         {"code", line["product_code"].is_string() && !line["product_code"].get<std::string>().empty()
                                      ? line["product_code"]
                                      : (product ? product->value("code", Json()) : Json())},
                         {"qty", line["qty"]},
                         {"net_unit_price", line["net_unit_price"]},
                         {"total", total},
                         {"tax", tax},
                         {"tax_rate", rate},
                         {"imei_number", line["imei_number"]}});
  }
  total_tax = round_money(total_tax);
  const double grand_total = (*sale)["grand_total"].get<double>();
  const double paid = (*sale)["paid_amount"].get<double>();
  // With VAT, total_price is the net amount: a grand total of 115 minus 15 tax gives 100. Without
  // VAT, the stored total_price is answered unchanged.
  const double total_price = rate > 0 ? round_money(grand_total - total_tax) : (*sale)["total_price"].get<double>();
  const std::string created_at = (*sale)["created_at"].get<std::string>();

  Json customer = Json::object();
  // If the customer record is gone, customer stays an empty object. The phone number falls back
  // from phone_number to phone.
  if (const Json* record = find_by_id(store.customers, (*sale)["customer_id"].get<std::int64_t>())) {
    customer = {
        {"id", record->value("id", Json())},
        {"name", record->value("name", Json())},
        {"company_name", record->value("company_name", Json())},
        {"phone_number", record->contains("phone_number") ? (*record)["phone_number"] : record->value("phone", Json())},
        {"tax_no", record->value("tax_no", Json())}};
  }
  const Json* warehouse = find_by_id(store.warehouses, (*sale)["warehouse_id"].get<std::int64_t>());
  Json payments = Json::array();
  // A payment entry is listed only when something was paid. remaining_amount is clamped at zero,
  // so an overpayment shows 0.
  if (paid > 0) payments.push_back(Json{{"paying_method", (*sale)["payment_mode"]}, {"amount", paid}});
  Json qr = nullptr;
  // Only VAT-registered stores get QR text, built from the company name, VAT number, sale time,
  // grand total and total tax; other stores answer qr as null.
  if (store.vat_registered()) {
    qr = invoice_qr_text(InvoiceQrFields{text_of(store.company, "name"), text_of(store.company, "vat_number"),
                                         created_at, money_text(grand_total), money_text(total_tax)});
  }
  return success(Json{{"company", store.company},
                      {"biller", store.biller},
                      {"warehouse", warehouse ? *warehouse : Json::object()},
                      {"sale", Json{{"id", (*sale)["id"]},
                                    {"reference_no", (*sale)["reference_no"]},
                                    {"created_at", created_at},
                                    {"total_qty", (*sale)["total_qty"]},
                                    {"total_price", total_price},
                                    {"total_discount", 0},
                                    {"total_tax", total_tax},
                                    {"order_tax", 0},
                                    {"shipping_cost", 0},
                                    {"grand_total", grand_total},
                                    {"paid_amount", paid},
                                    {"remaining_amount", round_money(std::max(0.0, grand_total - paid))},
                                    {"payment_mode", (*sale)["payment_mode"]},
                                    {"payment_note", (*sale)["payment_note"]}}},
                      {"customer", std::move(customer)},
                      {"items", std::move(items)},
                      {"payments", std::move(payments)},
                      {"currency", store.currency},
                      {"qr", std::move(qr)}});
}

}  // namespace velmora::demo
