/*
 * Takes URL text apart into scheme, authority (userinfo flag, host, port), path, query and
 * fragment, and supplies the percent decoding and dot-segment removal that scope checks apply to a
 * path afterwards. Parsing cuts in a fixed order: scheme at the first ':', fragment at the first
 * '#', query at the first '?' of what remains, then the authority if "//" follows. Text with
 * spaces, control characters or backslashes is refused before any cutting.
 */
#include "shell/url.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/ascii.h"
#include "base/hex_digit.h"

namespace velmora {
namespace {

// A scheme must start with a letter, so text such as "//host:80" has no valid scheme and fails.
bool valid_scheme(std::string_view s) {
  if (s.empty() || !ascii::is_alpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return ascii::is_alnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two characters after '%': "%4" (size 2) fails here, while "%41" decodes to
    // 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_digit_value(text[i + 1]);
    int lo = hex_digit_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Any byte may come out here, including NUL; canonical_path refuses that afterwards.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Worked example: "/a/b/../c/." keeps a, pops b at "..", keeps c, and ends on "." as the last
// segment, so the result is "/a/c/". An ".." with nothing left to pop is dropped, so "/../a" gives
// "/a". Empty segments are kept, so "/a//b" stays as it is.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  bool absolute = !path.empty() && path.front() == '/';
  bool trailing = false;
  std::size_t pos = absolute ? 1 : 0;
  // Using "<=" lets a final empty segment be seen: "/a/" yields the segments "a" and "", which
  // rebuild to "/a/".
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view seg = path.substr(pos, next - pos);
    bool last = next == path.size();
    if (seg == ".") {
      trailing = last;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = last;
    } else {
      out.push_back(seg);
      trailing = false;
    }
    pos = next + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result += '/';
    result += out[i];
  }
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  return result;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Control characters, spaces and backslashes make a URL ambiguous between parsers: refuse them.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  ParsedUrl url;
  std::size_t colon = text.find(':');
  // The host is cut at the last '@', so an '@' inside the userinfo cannot pass for the host.
  // has_userinfo is kept so that callers can refuse such URLs.
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;
  url.scheme = ascii::lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.substr(0, 2) == "//") {
    url.has_authority = true;
    rest = rest.substr(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      url.has_userinfo = true;
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host keeps its brackets. After ']' only ":port" may follow, and anything else
    // refuses the URL.
    if (!authority.empty() && authority.front() == '[') {
      std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else {
      std::size_t pc = authority.rfind(':');
      if (pc != std::string_view::npos) {
        host = authority.substr(0, pc);
        port = authority.substr(pc + 1);
      }
    }
    // A '%' in the host, whether an escape or a zone id, refuses the URL.
    if (host.find('%') != std::string_view::npos) return std::nullopt;
    url.host = ascii::lower(host);
    url.port = default_port(url.scheme);
    if (!port.empty()) {
      int value = 0;
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      // from_chars accepts a leading '-', and the range check then rejects it. Trailing text such
      // as "8080x" leaves end short of the port's end and fails.
      if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535) return std::nullopt;
      url.port = value;
    }
  } else {
    url.path = std::string(rest);
  }
  return url;
}

}  // namespace velmora
