#pragma once
// "sqlite:NAME" → the file NAME inside the configuration folder, never outside it.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velmora {

Result<std::filesystem::path> database_file(const std::filesystem::path& folder, std::string_view connection);

}  // namespace velmora
