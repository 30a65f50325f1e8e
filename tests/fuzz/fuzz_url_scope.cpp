// URL scopes: the program's own scopes against any URL, and scopes made from
// any pattern. Whatever the program's HTTP scope lets through is on its
// origin and under its base path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url.h"
#include "shell/url_scope.h"

namespace {

using namespace velmora;

void check(bool holds) {
  if (!holds) std::abort();
}

const UrlScope& http_scope() {
  static const UrlScope scope = UrlScope::from_patterns({"http://127.0.0.1:8787/api/**"}).value();
  return scope;
}

const UrlScope& opener_scope() {
  static const UrlScope scope = UrlScope::from_patterns({"mailto:*", "tel:*", "http://*", "https://*"}).value();
  return scope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (http_scope().allows(text)) {
    auto url = parse_url(text);
    check(url.has_value());
    check(url->scheme == "http" && url->host == "127.0.0.1" && url->port == 8787 && !url->has_userinfo);
    auto decoded = percent_decode(url->path);
    check(decoded.has_value());
    const std::string path = remove_dot_segments(*decoded);
    check(path == "/api" || path.starts_with("/api/"));
    check(path.find("/../") == std::string::npos && !path.ends_with("/.."));
  }
  if (opener_scope().allows(text)) {
    auto url = parse_url(text);
    check(url.has_value());
    check(url->scheme == "mailto" || url->scheme == "tel" || url->scheme == "http" || url->scheme == "https");
  }

  // A scope made from the first line, asked about the rest.
  const std::size_t end = text.find('\n');
  if (end != std::string_view::npos) {
    auto scope = UrlScope::from_patterns({std::string(text.substr(0, end))});
    if (scope) (void)scope->allows(text.substr(end + 1));
  }
  return 0;
}
