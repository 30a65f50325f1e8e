// protect_token / unprotect_token: the bearer token sealed with the per-user
// secret, so the database holds only the protected text. Neither body ever
// puts the token, clear or protected, into a failure text.
#include "lib/token_commands.h"
#include "shell/secret/secret_protection.h"

namespace velmora {

Result<std::string> protect_token(const std::string& token) { return process_secret_protection().protect(token); }

Result<std::string> unprotect_token(const std::string& protected_token) {
  return process_secret_protection().unprotect(protected_token);
}

}  // namespace velmora
