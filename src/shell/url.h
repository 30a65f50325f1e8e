#pragma once
// A URL taken apart (RFC 3986), for scope checks on the parsed form.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct ParsedUrl {
  std::string scheme;  // lower-case
  bool has_authority = false;
  bool has_userinfo = false;
  std::string host;  // lower-case, brackets kept for IPv6
  int port = -1;     // the scheme's default port when none was written, -1 if unknown
  std::string path;  // as written (still percent-encoded)
  std::string query;
  std::string fragment;
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// Percent-decodes; answers nothing for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

// Removes "." and ".." segments (RFC 3986 5.2.4).
std::string remove_dot_segments(std::string_view path);

int default_port(std::string_view scheme);

}  // namespace velmora
