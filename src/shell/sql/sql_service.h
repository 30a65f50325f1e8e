#pragma once
// "plugin:sql|load", "execute", "select", "close" over SQLite files in the
// per-user configuration folder.
#include <filesystem>
#include <memory>

#include "shell/ipc.h"

namespace velmora {

// `config_dir` is <user config dir>/com.velmora.pos; created when missing.
std::unique_ptr<Service> make_sql_service(std::filesystem::path config_dir);

}  // namespace velmora
