#include "shell/http/fetch_request.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "shell/http/base64.h"

namespace velmora {
namespace {

bool is_token(std::string_view text) {
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return ascii::is_alnum(c) || kExtra.find(c) != std::string_view::npos;
  });
}

// A value with CR, LF or NUL would end the header line and start another.
bool is_header_value(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

// The request headers a browser's fetch keeps from a page: they frame the
// exchange or speak for the browser. Set by a page, Content-Length or
// Transfer-Encoding would make one request read as two on the server.
constexpr std::array<std::string_view, 21> kForbiddenHeaders = {
    "Accept-Charset",
    "Accept-Encoding",
    "Access-Control-Request-Headers",
    "Access-Control-Request-Method",
    "Connection",
    "Content-Length",
    "Cookie",
    "Cookie2",
    "Date",
    "DNT",
    "Expect",
    "Host",
    "Keep-Alive",
    "Origin",
    "Referer",
    "Set-Cookie",
    "TE",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
    "Via",
};
constexpr std::array<std::string_view, 3> kMethodOverrides = {"X-HTTP-Method", "X-HTTP-Method-Override",
                                                              "X-Method-Override"};
constexpr std::array<std::string_view, 3> kForbiddenMethods = {"CONNECT", "TRACE", "TRACK"};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return ascii::equal_ignoring_case(n, name); });
}

// A method override is kept from the page only when it names a method that fetch refuses.
bool overrides_to_a_forbidden_method(std::string_view value) {
  for (;;) {
    const std::size_t comma = value.find(',');
    if (one_of(trim_blanks(value.substr(0, comma)), kForbiddenMethods)) return true;
    if (comma == value.npos) return false;
    value.remove_prefix(comma + 1);
  }
}

bool is_forbidden_header(std::string_view name, std::string_view value) {
  return one_of(name, kForbiddenHeaders) || ascii::starts_with_ignoring_case(name, "Proxy-") ||
         ascii::starts_with_ignoring_case(name, "Sec-") ||
         (one_of(name, kMethodOverrides) && overrides_to_a_forbidden_method(value));
}

}  // namespace

bool has_header(const FetchRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& header) { return ascii::equal_ignoring_case(header.first, name); });
}

Result<FetchRequest> read_fetch_request(const Json& args) {
  if (!args.is_object() || !args.contains("clientConfig") || !args["clientConfig"].is_object())
    return fail("missing or invalid argument: clientConfig");
  const Json& config = args["clientConfig"];
  FetchRequest request;

  if (!config.contains("url") || !config["url"].is_string()) return fail("missing or invalid argument: url");
  request.url = config["url"].get<std::string>();

  if (config.contains("method") && !config["method"].is_null()) {
    if (!config["method"].is_string() || !is_token(config["method"].get<std::string>())) return fail("invalid method");
    request.method = config["method"].get<std::string>();
    // As fetch does: these frame a tunnel or echo the request back (its
    // Authorization included), in any letter case.
    if (one_of(request.method, kForbiddenMethods)) return fail("method " + request.method + " is not allowed");
    // As fetch does: the standard methods in any letter case are sent in upper case.
    static constexpr std::array<std::string_view, 6> kStandard = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
    std::string up = ascii::upper(request.method);
    if (std::find(kStandard.begin(), kStandard.end(), up) != kStandard.end()) request.method = up;
  }

  if (config.contains("headers") && !config["headers"].is_null()) {
    if (!config["headers"].is_array()) return fail("missing or invalid argument: headers");
    for (const auto& pair : config["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return fail("missing or invalid argument: headers");
      auto name = pair[0].get<std::string>();
      auto value = pair[1].get<std::string>();
      if (!is_token(name) || !is_header_value(value)) return fail("invalid header: " + name);
      if (is_forbidden_header(name, value)) return fail("request header " + name + " is not allowed");
      request.headers.emplace_back(std::move(name), std::move(value));
    }
  }

  if (config.contains("body") && !config["body"].is_null()) {
    if (!config["body"].is_string()) return fail("missing or invalid argument: body");
    auto bytes = base64_decode(config["body"].get<std::string>());
    if (!bytes) return fail("missing or invalid argument: body");
    request.body = std::move(*bytes);
  }
  // A GET or HEAD goes out on a kept connection, to a server that may not
  // read a body there: the bytes would be taken for the next request, or
  // their answer for the next answer. An empty body puts nothing on the line
  // and is sent as none, as the pages' client sends it.
  if (!request.body.empty() && (request.method == "GET" || request.method == "HEAD"))
    return fail("a body is not allowed on a " + request.method + " request");

  if (args.contains("asciiJson") && !args["asciiJson"].is_null()) {
    if (!args["asciiJson"].is_boolean()) return fail("missing or invalid argument: asciiJson");
    request.ascii_json = args["asciiJson"].get<bool>();
  }
  return request;
}

}  // namespace velmora
