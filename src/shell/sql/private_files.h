#pragma once
// The database and its folder hold the ledger and the cached customers: no one
// but the user may read them. The folder is 0700 and each database file (with
// its -wal and -shm companions) 0600. A wider one that is there already is
// narrowed only once it has opened as a database: a file that cannot be opened
// stays exactly as it was found, for whoever comes to rescue its sales.
#include <filesystem>

#include "base/result.h"

namespace velmora {

// Creates `folder` (0700; its parents with the usual mode) when missing.
// An existing folder is left as it is.
Result<void> make_private_folder(const std::filesystem::path& folder);

// `fresh`: the file was missing or empty, and a new database is set up in it.
enum class DatabaseFile { fresh, existing };

// Creates `file` empty (0600) when missing, before SQLite opens it, so that the
// companions SQLite makes beside it take its mode. An existing one must be a
// regular file that can be written; nothing of it changes here.
Result<DatabaseFile> prepare_database_file(const std::filesystem::path& file);

// Narrows `file` and its -wal and -shm companions to 0600 where they are ours.
Result<void> narrow_database_files(const std::filesystem::path& file);

// Narrows `folder` to 0700 where it is ours.
Result<void> narrow_private_folder(const std::filesystem::path& folder);

}  // namespace velmora
