#pragma once
// A large catalogue on demand: products made up from fixed word lists, the
// same for the same count, appended after each store's seeded products.
#include <cstddef>

#include "base/json.h"
#include "store.h"

namespace velmora::demo {

// `count` products for `store`, over its warehouses, categories and units,
// with ids above its seeded ones. Deterministic.
Json generated_products(const Store& store, std::size_t count);

// Appends `count` generated products to every store of the seed.
void add_generated_products(Seed& seed, std::size_t count);

}  // namespace velmora::demo
