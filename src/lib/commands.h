#pragma once
// The native commands the pages may call, as plain bodies: decoded arguments in,
// a value or one failure text out. dispatch_command() decodes and routes to them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "print/print_commands.h"
#include "shell/result.h"
#include "terminal/terminal_commands.h"

namespace velmora {

// Bearer token protection with the per-user secret.
Result<std::string> protect_token(const std::string& token);
Result<std::string> unprotect_token(const std::string& protected_token);

}  // namespace velmora
