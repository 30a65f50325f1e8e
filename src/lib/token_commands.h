#pragma once
// Bearer token protection with the per-user secret: decoded arguments in, a value or one failure text out.
#include <string>

#include "base/result.h"

namespace velmora {

Result<std::string> protect_token(const std::string& token);
Result<std::string> unprotect_token(const std::string& protected_token);

}  // namespace velmora
