#include "shell/http/fetch_request.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/http/base64.h"

namespace velmora {
namespace {

bool is_token(std::string_view text) {
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
  });
}

// A value with CR, LF or NUL would end the header line and start another.
bool is_header_value(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool has_header(const FetchRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& header) { return iequals(header.first, name); });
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
    // As fetch does: the standard methods in any letter case are sent in upper case.
    static constexpr std::array<std::string_view, 6> kStandard = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
    std::string up = upper(request.method);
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
      request.headers.emplace_back(std::move(name), std::move(value));
    }
  }

  if (config.contains("body") && !config["body"].is_null()) {
    if (!config["body"].is_string()) return fail("missing or invalid argument: body");
    auto bytes = base64_decode(config["body"].get<std::string>());
    if (!bytes) return fail("missing or invalid argument: body");
    request.body = std::move(*bytes);
  }

  if (args.contains("asciiJson") && !args["asciiJson"].is_null()) {
    if (!args["asciiJson"].is_boolean()) return fail("missing or invalid argument: asciiJson");
    request.ascii_json = args["asciiJson"].get<bool>();
  }
  return request;
}

}  // namespace velmora
