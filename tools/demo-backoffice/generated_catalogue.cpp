/*
 * Makes up deterministic products for a store. A generator with a fixed seed picks, for each item
 * in turn, a product line, script, brand, size, price form, stock and category, so the same store
 * and count always give the same list. Ids continue above the store's highest existing id, and
 * codes and barcodes come from the item index. add_generated_products does this for each store of
 * the seed and appends the results.
 */
#include "generated_catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice_state.h"
#include "numbers.h"

namespace velmora::demo {
namespace {

// A product line in Arabic and in Latin letters.
struct Line {
  std::string_view arabic;
  std::string_view latin;
};

constexpr std::array<Line, 16> kLines = {{
    {"أرز بسمتي", "Basmati Rice"},
    {"زيت زيتون", "Olive Oil"},
    {"سكر أبيض", "White Sugar"},
    {"عصير برتقال", "Orange Juice"},
    {"حليب طويل الأجل", "UHT Milk"},
    {"جبنة شيدر", "Cheddar Cheese"},
    {"تمر سكري", "Sukkari Dates"},
    {"قهوة عربية", "Arabic Coffee"},
    {"شاي أسود", "Black Tea"},
    {"معكرونة", "Pasta"},
    {"دقيق", "Flour"},
    {"مناديل ورقية", "Tissues"},
    {"صابون سائل", "Liquid Soap"},
    {"بسكويت بالشوكولاتة", "Chocolate Biscuits"},
    {"مياه معدنية", "Mineral Water"},
    {"دفتر مدرسي", "School Notebook"},
}};

// Brands and sizes in the script of the name they go with.
constexpr std::array<std::string_view, 5> kArabicBrands = {"الواحة", "المراعي", "الريف", "السنبلة", "نخلة"};
// The brand and size arrays have the same length in both scripts, so an index drawn against the
// Latin array is also valid in the Arabic one.
constexpr std::array<std::string_view, 5> kLatinBrands = {"Al Noor", "Golden", "Fresh Day", "Sahara", "Oasis"};
constexpr std::array<std::string_view, 5> kArabicSizes = {"٢٥٠ غ", "٥٠٠ غ", "١ كغ", "١ لتر", "عبوة عائلية"};
constexpr std::array<std::string_view, 5> kLatinSizes = {"250 g", "500 g", "1 kg", "1 L", "Pack of 6"};

// A small deterministic generator (64-bit LCG), the same on every platform.
class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : state_(seed) {}
  // A number below `bound`.
  std::size_t next(std::size_t bound) {
    // The state advances modulo 2^64 on each call, and only its top 31 bits are used because the
    // low bits of an LCG repeat with short periods.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state_ >> 33) % bound);
  }

 private:
  std::uint64_t state_;
};

// 13 digits with the EAN-13 check digit.
std::string barcode_for(std::uint64_t number) {
  // Adds the index below 10^9 to a fixed 12-digit base: index 7 gives "629000000007".
  std::string digits = std::to_string(629000000000ULL + number % 1000000000ULL);
  int sum = 0;
  // EAN-13 weights are 1 at even and 3 at odd positions from the left. For "629000000007", 6 + 2·3
  // + 9 + 7·3 = 42.
  for (std::size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  // The outer % 10 maps a sum ending in 0 to 0 rather than 10. Here 42 gives (10 − 2) % 10 = 8, so
  // the barcode is "6290000000078".
  digits.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
  return digits;
}

// 1505 cents gives "15." then "05", so "15.05"; the padding keeps a one-digit remainder two digits
// wide.
std::string two_decimals(std::int64_t cents) {
  std::string text = std::to_string(cents / 100) + ".";
  const auto rest = cents % 100;
  if (rest < 10) text.push_back('0');
  return text + std::to_string(rest);
}

// Records whose id cannot be read by id_of are skipped.
std::vector<std::int64_t> ids_of(const Json& list) {
  std::vector<std::int64_t> ids;
  for (const Json& record : list) {
    if (const auto id = id_of(record.value("id", Json()))) ids.push_back(*id);
  }
  return ids;
}

}  // namespace

Json generated_products(const Store& store, std::size_t count) {
  const std::vector<std::int64_t> warehouses = ids_of(store.warehouses);
  const std::vector<std::int64_t> categories = ids_of(store.categories);
  std::int64_t first_id = 1;
  // first_id is one above the highest seeded id, or 1 for a store with no products: ids 3 and 9
  // give 10.
  for (const std::int64_t id : ids_of(store.products)) first_id = std::max(first_id, id + 1);
  Json units = Json::array();
  // Units with empty unit_code text are left out, so every sale_unit set below is non-empty.
  for (const Json& unit : store.units) {
    if (!text_of(unit, "unit_code").empty()) units.push_back(unit);
  }

  // A fixed seed, so every run and every store starts the same sequence.
  Sequence random(0x76656c6d6f7261ULL);
  Json products = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    // The order of the next() calls below is part of the output: adding, removing or reordering
    // one changes every later product.
    const Line& line = kLines[random.next(kLines.size())];
    // Mostly Arabic names, one in four Latin, as mixed catalogues are.
    const bool latin = random.next(4) == 0;
    const std::size_t brand = random.next(kLatinBrands.size());
    const std::size_t size = random.next(kLatinSizes.size());
    const std::string name =
        latin ? std::string(line.latin) + " " + std::string(kLatinBrands[brand]) + " " + std::string(kLatinSizes[size])
              : std::string(line.arabic) + " " + std::string(kArabicBrands[brand]) + " " +
                    std::string(kArabicSizes[size]);

    // 1.00 to 200.00 in steps of 0.25.
    const std::int64_t cents = 100 + static_cast<std::int64_t>(random.next(19901)) / 25 * 25;
    // Prices come as numbers and as numeric text, as the back office sends them.
    Json price;
    // Case 0 gives a JSON number (12.5) and case 1 text ("12.50"). The default gives an integer
    // for whole amounts (12) and text otherwise.
    switch (random.next(3)) {
      case 0:
        price = static_cast<double>(cents) / 100.0;
        break;
      case 1:
        price = two_decimals(cents);
        break;
      default:
        price = cents % 100 == 0 ? Json(cents / 100) : Json(two_decimals(cents));
    }

    // Stock in some of the warehouses, 0 in about one of five listed.
    Json stock = Json::array();
    for (const std::int64_t warehouse : warehouses) {
      // With more than one warehouse, about one in four is left out of the list; a single
      // warehouse is always listed.
      if (warehouses.size() > 1 && random.next(4) == 0) continue;
      // qty is 0 one time in five, otherwise 1 to 200.
      const std::size_t qty = random.next(5) == 0 ? 0 : 1 + random.next(200);
      stock.push_back(Json{{"warehouse_id", warehouse}, {"qty", qty}});
    }

    // code and barcode come from the index i, not the id, so item 0 gets code "500000" in every
    // store.
    Json product = {{"id", first_id + static_cast<std::int64_t>(i)},
                    {"name", name},
                    {"code", std::to_string(500000 + i)},
                    {"barcode", barcode_for(i)},
                    {"price", price},
                    {"category_id", categories.empty() ? Json() : Json(categories[random.next(categories.size())])},
                    {"image", ""},
                    {"product_batch_id", nullptr},
                    {"imei_number", nullptr},
                    {"warehouses", stock}};
    // When no unit has a code, the product carries no unit_id or sale_unit.
    if (!units.empty()) {
      const Json& unit = units[random.next(units.size())];
      product["unit_id"] = unit["id"];
      product["sale_unit"] = unit["unit_code"];
    }
    products.push_back(std::move(product));
  }
  return products;
}

void add_generated_products(Seed& seed, std::size_t count) {
  for (Store& store : seed.stores) {
    // Each store gets products built from its own warehouses, categories and units, with ids above
    // its own seeded products.
    for (Json& product : generated_products(store, count)) store.products.push_back(std::move(product));
  }
}

}  // namespace velmora::demo
