#pragma once
// "plugin:sql|load", "execute", "select", "close" over SQLite files in the
// per-user configuration folder.
#include <chrono>
#include <filesystem>
#include <memory>

#include "shell/ipc.h"
#include "shell/sql/statement_clock.h"

namespace velmora {

struct SqlTimeLimits {
  // A statement that runs longer fails, and the ones queued behind it run.
  std::chrono::milliseconds statement{kStatementTimeLimit};
  // From the service's end: the statements queued until then are still run
  // (so what the page sent before the window closed is written), the one
  // running then is stopped, and the rest fail without running.
  std::chrono::milliseconds ending{3'000};
  // Within that end, one statement may run this long at most.
  std::chrono::milliseconds ending_statement{kEndingStatementLimit};
};

// `config_dir` is <user config dir>/com.velmora.pos; created when missing.
std::unique_ptr<Service> make_sql_service(std::filesystem::path config_dir, SqlTimeLimits limits = {});

}  // namespace velmora
