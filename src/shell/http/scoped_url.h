#pragma once
// The scope check of the HTTP service, on the URL as written and on the URL as
// libcurl reads it, so the two parsers can never disagree about where a request goes.
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/url_scope.h"

namespace velmora {

// Answers the URL to hand to libcurl, or "url not allowed on the configured scope: {url}".
Result<std::string> scoped_url(const UrlScope& scope, const std::string& url);

// A Location header resolved against the URL that answered it (RFC 3986 5.2).
std::optional<std::string> resolve_location(const std::string& base, const std::string& location);

}  // namespace velmora
