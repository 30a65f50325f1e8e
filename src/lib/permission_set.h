#pragma once
#include <string>

#include "base/result.h"
#include "shell/permissions.h"

namespace velmora {

// The service commands the built-in pages may call, for window `main` and the
// built-in origin only; the HTTP scope follows the back office's base URL.
Result<PermissionSet> build_permission_set(const std::string& backend_base_url);

}  // namespace velmora
