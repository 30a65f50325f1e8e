#pragma once
// The database and its folder hold the ledger and the cached customers: no one
// but the user may read them. The folder is 0700 and each database file (with
// its -wal and -shm companions) 0600; an existing one that is wider is narrowed.
#include <filesystem>

#include "shell/result.h"

namespace velmora {

// Creates `folder` (its parents with the usual mode) when missing.
Result<void> make_private_folder(const std::filesystem::path& folder);

// Creates `file` empty when missing, before SQLite opens it, so that the
// companions SQLite makes beside it take its mode.
Result<void> make_private_database_file(const std::filesystem::path& file);

}  // namespace velmora
