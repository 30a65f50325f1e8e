/*
 * Drives the demo server's POS sale endpoint through the fixture's get and post helpers, as the
 * cashier unless a test switches to the owner. sale builds a body whose subtotals and totals agree
 * with its quantities and prices, and stock reads the product list back to see what a sale
 * changed. The tests cover replay of a local sale id, per-warehouse stock refusals, deposit and
 * gift card balances, receipts with and without the invoice QR, and keeping sales in their store.
 */
#include "demo_fixture.h"
#include "zatca_qr.h"

namespace velmora::demo {
namespace {

class SaleTest : public DemoFixture {
 protected:
  // The base SetUp runs first so the fixture is ready before cashier() is called.
  void SetUp() override {
    DemoFixture::SetUp();
    auth = cashier();
  }

  // Stock of a product in a warehouse as the product list answers it; -1 when the list names no entry.
  double stock(int product_id, int warehouse_id) {
    // Fetches the list on every call, so the answer shows stock after the latest sale.
    const Reply products = get("/api/pos/products", auth);
    for (const Json& product : products.body["data"]) {
      if (product["id"] != product_id) continue;
      for (const Json& entry : product["warehouses"]) {
        if (entry["warehouse_id"] == warehouse_id) return entry["qty"].get<double>();
      }
    }
    return -1;
  }

  // products, qty and prices are parallel arrays; each subtotal is qty times price, and all totals
  // are their sum, paid in cash by customer 2. {1, 2}, {2, 1}, {35, 18.5} give subtotals 70 and
  // 18.5 and totals of 88.5.
  static Json sale(const std::string& local_id, Json products, Json qty, Json prices, int warehouse = 1) {
    double total = 0;
    Json subtotal = Json::array();
    for (std::size_t k = 0; k < products.size(); ++k) {
      subtotal.push_back(qty[k].get<double>() * prices[k].get<double>());
      total += subtotal.back().get<double>();
    }
    return Json{
        {"warehouse_id", warehouse}, {"customer_id", 2},       {"product_id", products},   {"qty", qty},
        {"net_unit_price", prices},  {"subtotal", subtotal},   {"grand_total", total},     {"total_price", total},
        {"paid_amount", total},      {"payment_mode", "Cash"}, {"local_sale_id", local_id}};
  }

  httplib::Headers auth;
};

TEST_F(SaleTest, SameLocalIdAnswersTheFirstSaleAndChangesNothing) {
  const Json body = sale("7d0c2a4e-0000-4000-8000-000000000001", {1, 2}, {2, 1}, {35, 18.5});
  const Reply first = post("/api/pos/sales", body, auth);
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body["data"]["id"], 1001);
  EXPECT_EQ(stock(1, 1), 38);

  // Replaying the same body answers with the first sale's id and sells nothing more.
  const Reply again = post("/api/pos/sales", body, auth);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["success"], true);
  EXPECT_EQ(again.body["data"]["id"], 1001);
  EXPECT_EQ(stock(1, 1), 38);
  EXPECT_EQ(stock(2, 1), 24);

  const Reply next = post("/api/pos/sales", sale("7d0c2a4e-0000-4000-8000-000000000002", {1}, {1}, {35}), auth);
  EXPECT_EQ(next.body["data"]["id"], 1002);
  EXPECT_EQ(stock(1, 1), 37);
}

TEST_F(SaleTest, StockIsCheckedPerWarehouseAndOnlyTheSoldWarehouseDecrements) {
  // Selling 3 of product 4 from warehouse 2 leaves 2 there and leaves warehouses 1 and 3 as they
  // were.
  EXPECT_EQ(post("/api/pos/sales", sale("a", {4}, {3}, {12.75}, 2), auth).status, 200);
  EXPECT_EQ(stock(4, 2), 2);
  EXPECT_EQ(stock(4, 1), 8);
  EXPECT_EQ(stock(4, 3), 3);

  // Two lines of one product count together against its stock.
  const struct {
    const char* what;
    Json body;
  } refused[] = {
      {"more than the stock", sale("b", {4}, {3}, {12.75}, 2)},
      {"two lines above the stock", sale("c", {6, 6}, {2, 2}, {9, 9})},
      {"zero stock", sale("d", {1}, {1}, {35}, 3)},
      {"no entry for the warehouse", sale("e", {2}, {1}, {18.5}, 3)},
      {"unknown product", sale("f", {999}, {1}, {1})},
      {"unknown warehouse", sale("g", {1}, {1}, {35}, 99)},
  };
  // Each case must get 422 with success false and change no stock; product 6 asks 2 twice against
  // the 3 expected below, so only the combined 4 exceeds it.
  for (const auto& c : refused) {
    const Reply reply = post("/api/pos/sales", c.body, auth);
    EXPECT_EQ(reply.status, 422) << c.what;
    EXPECT_EQ(reply.body["success"], false) << c.what;
  }
  EXPECT_EQ(stock(4, 2), 2);
  EXPECT_EQ(stock(6, 1), 3);

  // The same body with customer 2 passes below, so this 422 comes from customer 999 alone.
  Json unknown_customer = sale("h", {1}, {1}, {35});
  unknown_customer["customer_id"] = 999;
  EXPECT_EQ(post("/api/pos/sales", unknown_customer, auth).status, 422);
  // A refused local id can still be used once the sale is right.
  EXPECT_EQ(post("/api/pos/sales", sale("h", {1}, {1}, {35}), auth).status, 200);
}

TEST_F(SaleTest, DepositAndGiftCardPaymentsNeedTheirBalance) {
  // A deposit of 20 can't pay 35; paying 20 is accepted and uses it up.
  Json deposit = sale("dep-1", {1}, {1}, {35});
  deposit["payment_mode"] = "Deposit";
  EXPECT_EQ(post("/api/pos/sales", deposit, auth).status, 422);  // customer 2 holds 20
  deposit["paid_amount"] = 20;
  EXPECT_EQ(post("/api/pos/sales", deposit, auth).status, 200);
  EXPECT_EQ(get("/api/pos/customers/2/balance", auth).body["data"]["available"], 0.0);

  // Ten units at 1.5 charge 15 to the card named by its code, with a null id; a different code
  // under a new local id is refused.
  Json card = sale("card-1", {5}, {10}, {1.5});
  card["payment_mode"] = "Gift Card";
  card["gift_card_id"] = nullptr;
  card["gift_card_code"] = "1000200030004000";
  EXPECT_EQ(post("/api/pos/sales", card, auth).status, 200);
  EXPECT_EQ(
      post("/api/pos/gift-cards/check", Json{{"card_no", "1000200030004000"}}, auth).body["data"]["available_balance"],
      60.0);
  card["local_sale_id"] = "card-2";
  card["gift_card_code"] = "5555666677778888";
  EXPECT_EQ(post("/api/pos/sales", card, auth).status, 422);
}

TEST_F(SaleTest, ReceiptOfVatStoreCarriesTheInvoiceQr) {
  // 2 × 35 + 12.75 makes a grand total of 82.75; prices include VAT, so total_price is 82.75 −
  // 10.79 = 71.96. The 100 paid exceeds the total and is listed whole.
  Json body = sale("r-1", {1, 4}, {2, 1}, {35, 12.75});
  body["product_code"] = Json::array({"1001", "3001"});
  body["paid_amount"] = 100;
  const Reply created = post("/api/pos/sales", body, auth);
  const int id = created.body["data"]["id"].get<int>();
  const Reply receipt = get("/api/pos/sales/" + std::to_string(id) + "/receipt", auth);
  ASSERT_EQ(receipt.status, 200) << receipt.raw;
  const Json& data = receipt.body["data"];
  EXPECT_EQ(data["company"]["is_vat_registered"], true);
  EXPECT_EQ(data["sale"]["reference_no"], "POS-001001");
  EXPECT_EQ(data["sale"]["payment_mode"], "Cash");
  EXPECT_EQ(data["sale"]["grand_total"], 82.75);
  EXPECT_EQ(data["sale"]["total_tax"], 10.79);  // 9.13 + 1.66, VAT included in the prices
  EXPECT_EQ(data["sale"]["total_price"], 71.96);
  EXPECT_EQ(data["customer"]["name"], "أحمد الشهري");
  EXPECT_EQ(data["warehouse"]["name"], "المستودع الرئيسي");
  ASSERT_EQ(data["items"].size(), 2u);
  EXPECT_EQ(data["items"][0]["name"], "قهوة عربية ٢٥٠ غ");
  EXPECT_EQ(data["items"][0]["total"], 70.0);
  EXPECT_EQ(data["payments"], Json::parse(R"([{"paying_method":"Cash","amount":100.0}])"));
  EXPECT_EQ(data["currency"], "SAR");
  // Encodes the seller name, VAT number, the sale's own created_at, the grand total and the tax,
  // which the receipt's qr must equal.
  const std::string expected_qr = invoice_qr_text(
      {"متجر فلمورا التجريبي", "310122393500003", data["sale"]["created_at"].get<std::string>(), "82.75", "10.79"});
  EXPECT_EQ(data["qr"], expected_qr);

  EXPECT_EQ(get("/api/pos/sales/999999/receipt", auth).status, 404);
}

TEST_F(SaleTest, ReceiptOfPlainStoreHasNoQrAndSalesStayInTheirStore) {
  // The owner belongs to another store, with its own product 41, warehouse 7 and customer 31, and
  // its first sale takes id 5001.
  const httplib::Headers plain = owner();
  Json body = sale("p-1", {41}, {1}, {42}, 7);
  body["customer_id"] = 31;
  const Reply created = post("/api/pos/sales", body, plain);
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body["data"]["id"], 5001);
  const Reply receipt = get("/api/pos/sales/5001/receipt", plain);
  EXPECT_TRUE(receipt.body["data"]["qr"].is_null());
  EXPECT_EQ(receipt.body["data"]["sale"]["total_tax"], 0.0);
  // The cashier can't see the other store's receipt.
  EXPECT_EQ(get("/api/pos/sales/5001/receipt", auth).status, 404);
  // The same local id in another store is another sale.
  EXPECT_EQ(post("/api/pos/sales", sale("p-1", {1}, {1}, {35}), auth).body["data"]["id"], 1001);
}

}  // namespace
}  // namespace velmora::demo
