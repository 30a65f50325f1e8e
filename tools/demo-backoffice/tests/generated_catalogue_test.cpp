/*
 * Checks the option parser and the catalogue generator. The option test expects parse_options to
 * give no result for any refused value. The generator test runs add_generated_products on two
 * copies of one seed and requires identical output. It then checks every appended product's id,
 * code, barcode, references, price and stock. The server test starts the fixture with 2000
 * generated products and sells one of them through the sale endpoint.
 */
#include <set>
#include <vector>

#include "demo_fixture.h"
#include "numbers.h"
#include "options.h"

namespace velmora::demo {
namespace {

// Puts a program name first, as argv has, and parses against default Options; an empty optional
// means the arguments were refused.
std::optional<Options> parsed(std::vector<const char*> args) {
  args.insert(args.begin(), "velmora-demo-backoffice");
  return parse_options(static_cast<int>(args.size()), args.data(), Options{});
}

TEST(DemoOptionsTest, ProductsFlagTakesAWholeCountAndNothingElse) {
  EXPECT_EQ(parsed({})->products, 0u);
  const auto both = parsed({"--port", "18802", "--products", "50000"});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->products, 50000u);
  EXPECT_EQ(both->port, 18802);
  EXPECT_EQ(parsed({"--products", "0"})->products, 0u);
  // Each must be refused: a sign, trailing text, an empty value, a leading space, exponent form, a
  // value past 64 bits and one above a million.
  for (const char* bad : {"-1", "+5", "12x", "", " 7", "1e3", "99999999999999999999", "1000001"}) {
    EXPECT_FALSE(parsed({"--products", bad})) << bad;
  }
  EXPECT_FALSE(parsed({"--products"}));
  EXPECT_FALSE(parsed({"--port", "65536"}));
  EXPECT_FALSE(parsed({"--items", "5"}));
}

// Weights the first twelve digits 1,3,1,3… from the left and expects the digit that brings the sum
// to a multiple of ten: a sum of 57 needs 3, and a sum of 60 needs 0, which the outer % 10 gives
// instead of 10.
bool valid_ean13(const std::string& code) {
  if (code.size() != 13 || code.find_first_not_of("0123456789") != std::string::npos) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return (10 - sum % 10) % 10 == code[12] - '0';
}

std::set<std::int64_t> ids(const Json& list) {
  std::set<std::int64_t> out;
  for (const Json& record : list) out.insert(*id_of(record["id"]));
  return out;
}

TEST(GeneratedCatalogueTest, AppendsRealisticProductsAfterTheSeededOnesTheSameEveryTime) {
  auto seeded = load_seed_file(VELMORA_DEMO_SEED_FILE);
  ASSERT_TRUE(seeded.ok()) << seeded.error();
  Seed seed = seeded.value();
  // Generating into a second copy of the same seed lets the loop require both copies to come out
  // the same.
  add_generated_products(seed, 3000);
  Seed again = seeded.value();
  add_generated_products(again, 3000);

  for (std::size_t s = 0; s < seed.stores.size(); ++s) {
    const Store& before = seeded->stores[s];
    const Store& store = seed.stores[s];
    SCOPED_TRACE(store.domain);
    EXPECT_EQ(store.products, again.stores[s].products);
    ASSERT_EQ(store.products.size(), before.products.size() + 3000);
    for (std::size_t i = 0; i < before.products.size(); ++i) EXPECT_EQ(store.products[i], before.products[i]);

    const std::set<std::int64_t> warehouses = ids(store.warehouses);
    const std::set<std::int64_t> categories = ids(store.categories);
    std::set<std::int64_t> product_ids;
    std::set<std::string> codes;
    // Seeded codes go in first, so a generated code that repeats a seeded one also fails the
    // insert below.
    for (const Json& product : before.products) codes.insert(product["code"].get<std::string>());
    std::size_t text_prices = 0, number_prices = 0, zero_stock = 0, latin = 0, arabic = 0;
    const std::int64_t top_seeded = *ids(before.products).rbegin();
    for (std::size_t i = before.products.size(); i < store.products.size(); ++i) {
      const Json& product = store.products[i];
      const std::int64_t id = *id_of(product["id"]);
      EXPECT_GT(id, top_seeded);
      EXPECT_TRUE(product_ids.insert(id).second);
      EXPECT_TRUE(codes.insert(product["code"].get<std::string>()).second) << product["code"];
      EXPECT_TRUE(valid_ean13(product["barcode"].get<std::string>())) << product["barcode"];
      // A first byte below 0x80 counts as Latin; any other, such as the UTF-8 lead byte of an
      // Arabic letter, counts as Arabic.
      const std::string name = product["name"].get<std::string>();
      (static_cast<unsigned char>(name[0]) < 0x80 ? latin : arabic) += 1;
      const Json& price = product["price"];
      // Prices may be JSON strings or numbers; number_of must read both, and each store must have
      // some of each.
      ASSERT_TRUE(number_of(price).has_value()) << price;
      EXPECT_GT(*number_of(price), 0);
      (price.is_string() ? text_prices : number_prices) += 1;
      EXPECT_TRUE(categories.count(*id_of(product["category_id"])));
      for (const Json& entry : product["warehouses"]) {
        EXPECT_TRUE(warehouses.count(*id_of(entry["warehouse_id"])));
        if (entry["qty"] == 0) ++zero_stock;
      }
    }
    EXPECT_GT(text_prices, 0u);
    EXPECT_GT(number_prices, 0u);
    EXPECT_GT(zero_stock, 0u);
    EXPECT_GT(latin, 0u);
    EXPECT_GT(arabic, latin);
  }
}

class GeneratedCatalogueServerTest : public DemoFixture {
 protected:
  // Set in the constructor, which gtest runs before SetUp.
  GeneratedCatalogueServerTest() { generated = 2000; }
};

TEST_F(GeneratedCatalogueServerTest, ServesTheWholeCatalogueAndSellsAGeneratedProduct) {
  const httplib::Headers auth = cashier();
  const Reply products = get("/api/pos/products", auth);
  ASSERT_EQ(products.status, 200);
  const Json& list = products.body["data"];
  // Seven seeded products come first, so the generated ones start at index 7.
  ASSERT_EQ(list.size(), 7u + 2000u);
  EXPECT_EQ(list[0]["name"], "قهوة عربية ٢٥٠ غ");

  // A generated product in stock in warehouse 1 sells like a seeded one.
  for (std::size_t i = 7; i < list.size(); ++i) {
    for (const Json& entry : list[i]["warehouses"]) {
      if (entry["warehouse_id"] != 1 || entry["qty"].get<double>() < 1) continue;
      const double price = *number_of(list[i]["price"]);
      const Json sale = {{"warehouse_id", 1},
                         {"customer_id", 1},
                         {"product_id", {list[i]["id"]}},
                         {"qty", {1}},
                         {"net_unit_price", {price}},
                         {"subtotal", {price}},
                         {"grand_total", price},
                         {"total_price", price},
                         {"paid_amount", price},
                         {"payment_mode", "Cash"},
                         {"local_sale_id", "5b1d8c36-0000-4000-8000-00000000000a"}};
      // Only the first qualifying product is sold; FAIL is reached only when none qualifies.
      const Reply sold = post("/api/pos/sales", sale, auth);
      EXPECT_EQ(sold.status, 200) << sold.raw;
      return;
    }
  }
  FAIL() << "no generated product in stock in warehouse 1";
}

}  // namespace
}  // namespace velmora::demo
