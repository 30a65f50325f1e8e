#pragma once
// Keys keep their insertion order: records cross the bridge with the key order they are defined in.
#include <nlohmann/json.hpp>

namespace velmora {
using Json = nlohmann::ordered_json;
}
