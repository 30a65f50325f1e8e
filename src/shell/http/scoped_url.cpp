/*
 * Checks a URL against the scope as written and again after libcurl re-serialises it, and resolves
 * redirect targets with that same parser.
 */
#include "shell/http/scoped_url.h"

#include "shell/http/curl_handles.h"

namespace velmora {

Result<std::string> scoped_url(const UrlScope& scope, const std::string& url) {
  std::string refused = "url not allowed on the configured scope: " + url;
  if (!scope.allows(url)) return fail(refused);
  CurlUrl parsed(curl_url());
  // A URL libcurl cannot parse gets the same refusal as one out of scope.
  if (!parsed.get() || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail(refused);
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return fail(refused);
  std::string normalised = text;
  curl_free(text);
  // libcurl's form may differ from the text checked first.
  if (!scope.allows(normalised)) return fail(refused);
  return normalised;
}

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CurlUrl parsed(curl_url());
  if (!parsed.get() || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Set over the base, a relative location is resolved against it.
  if (curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string resolved = text;
  curl_free(text);
  return resolved;
}

}  // namespace velmora
