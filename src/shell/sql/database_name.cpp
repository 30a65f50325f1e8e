/*
 * Maps a "sqlite:NAME" connection to a file directly inside the given folder, refusing names that
 * could point elsewhere.
 */
#include "shell/sql/database_name.h"

#include <string>

namespace velmora {

Result<std::filesystem::path> database_file(const std::filesystem::path& folder, std::string_view connection) {
  constexpr std::string_view kPrefix = "sqlite:";
  std::string refused = "invalid database connection: " + std::string(connection);
  if (connection.substr(0, kPrefix.size()) != kPrefix) return fail(refused);
  std::string_view name = connection.substr(kPrefix.size());
  // Refused: an empty name, ".", any "..", and any slash, backslash or NUL. For example,
  // "sqlite:pos.db" gives folder/pos.db, while "sqlite:../x" fails.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return fail(refused);
  return folder / std::string(name);
}

}  // namespace velmora
