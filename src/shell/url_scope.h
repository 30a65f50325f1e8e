#pragma once
// The URLs a service may reach. Matching is on the parsed URL (scheme, host,
// port, decoded and normalised path), never on a string prefix.
//
// Patterns: "mailto:*" (any URL of that scheme), "https://*" (any URL of that
// scheme with a host), "https://host:port/base/**" (that origin, the base path
// itself or anything below it).
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/url.h"

namespace velmora {

class UrlScope {
 public:
  static Result<UrlScope> from_patterns(const std::vector<std::string>& patterns);
  bool allows(std::string_view url) const;
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  struct Rule {
    std::string scheme;
    bool any_url_of_scheme = false;  // "scheme:*" or "scheme://*"
    std::string host;
    int port = -1;
    std::string base_path;  // normalised, no trailing slash ("" means the root)
  };
  std::vector<std::string> patterns_;
  std::vector<Rule> rules_;
};

}  // namespace velmora
