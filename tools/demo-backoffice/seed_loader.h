#pragma once
// Reads the seed data file (see seed.json) and the pictures in the folder beside it.
#include <filesystem>

#include "base/json.h"
#include "base/result.h"
#include "store.h"

namespace velmora::demo {

Result<Seed> seed_from_json(const Json& data);

// The seed file, plus every file of `images/` next to it as a product picture.
Result<Seed> load_seed_file(const std::filesystem::path& file);

}  // namespace velmora::demo
