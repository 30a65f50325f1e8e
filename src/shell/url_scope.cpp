#include "shell/url_scope.h"

#include "base/ascii.h"

namespace velmora {
namespace {

// An encoded '/' or '\' would become a separator only after decoding and shift the segment
// boundaries, so either one makes the path untrusted. The first hex digit is a number, so only the
// second needs its case folded.
bool contains_encoded_separator(std::string_view path) {
  for (std::size_t i = 0; i + 2 < path.size(); ++i) {
    if (path[i] != '%') continue;
    char a = path[i + 1];
    char b = ascii::to_lower(path[i + 2]);
    if ((a == '2' && b == 'f') || (a == '5' && b == 'c')) return true;
  }
  return false;
}

// The path as a server would see it after decoding; nothing when it cannot be trusted.
std::optional<std::string> canonical_path(std::string_view raw) {
  if (contains_encoded_separator(raw)) return std::nullopt;
  // Decoding before dot removal means "/a/%2e%2e/b" becomes "/a/../b" and then "/b".
  auto decoded = percent_decode(raw);
  if (!decoded) return std::nullopt;
  if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) return std::nullopt;
  std::string path = remove_dot_segments(decoded->empty() ? "/" : *decoded);
  return path.empty() ? "/" : path;
}

}  // namespace

Result<UrlScope> UrlScope::from_patterns(const std::vector<std::string>& patterns) {
  UrlScope scope;
  scope.patterns_ = patterns;
  for (const auto& pattern : patterns) {
    Rule rule;
    std::size_t colon = pattern.find(':');
    if (colon == std::string::npos) return fail("invalid scope pattern: " + pattern);
    rule.scheme = ascii::lower(pattern.substr(0, colon));
    std::string_view rest = std::string_view(pattern).substr(colon + 1);
    // These rules match by scheme alone. See allows for the http(s) exception.
    if (rest == "*" || rest == "//*") {
      rule.any_url_of_scheme = true;
      scope.rules_.push_back(rule);
      continue;
    }
    std::string base = pattern;
    bool below = base.size() >= 3 && base.compare(base.size() - 3, 3, "/**") == 0;
    if (below) base.resize(base.size() - 3);
    auto parsed = parse_url(base);
    if (!parsed || !parsed->has_authority || parsed->host.empty() || parsed->has_userinfo)
      return fail("invalid scope pattern: " + pattern);
    rule.host = parsed->host;
    rule.port = parsed->port;
    auto path = canonical_path(parsed->path);
    if (!path) return fail("invalid scope pattern: " + pattern);
    // A root base is stored as empty, which matches every path on that host and port.
    rule.base_path = *path == "/" ? "" : *path;
    if (!rule.base_path.empty() && rule.base_path.back() == '/') rule.base_path.pop_back();
    scope.rules_.push_back(rule);
  }
  return scope;
}

bool UrlScope::allows(std::string_view text) const {
  auto url = parse_url(text);
  if (!url) return false;
  for (const auto& rule : rules_) {
    if (rule.scheme != url->scheme) continue;
    if (rule.any_url_of_scheme) {
      // "http://*" means a URL with a host; "mailto:*" any URL of the scheme.
      if (rule.scheme == "http" || rule.scheme == "https") {
        if (url->has_authority && !url->host.empty()) return true;
        continue;
      }
      return true;
    }
    // A URL with userinfo never matches a host rule.
    if (!url->has_authority || url->has_userinfo) continue;
    if (url->host != rule.host || url->port != rule.port) continue;
    auto path = canonical_path(url->path);
    if (!path) continue;
    if (rule.base_path.empty()) return true;
    // The appended '/' keeps a base of "/app" from matching "/apple", while "/app" and "/app/x"
    // both match.
    if (*path == rule.base_path || path->rfind(rule.base_path + "/", 0) == 0) return true;
  }
  return false;
}

}  // namespace velmora
