// Placeholder until token protection lands.
#include "lib/commands.h"

namespace velmora {
Result<std::string> protect_token(const std::string&) { return fail("token protection not built"); }
Result<std::string> unprotect_token(const std::string&) { return fail("token protection not built"); }
}  // namespace velmora
