#pragma once
// What the pages ask of one exchange, read from the `fetch` call's client config:
// {"clientConfig": {"method", "url", "headers": [[name, value]...], "body": base64 | null},
//  "asciiJson": true | absent}.
// Refused as fetch refuses them: the methods CONNECT, TRACE and TRACK, a body
// on a GET or HEAD, and the request headers fetch keeps from a page.
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace velmora {

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;         // empty: the request carries no body (always so for a GET or HEAD)
  bool ascii_json = false;  // the answer's body is read as JSON (see BodyText::AsciiJson)
};

Result<FetchRequest> read_fetch_request(const Json& args);

// Case-insensitive look-up of a request header.
bool has_header(const FetchRequest& request, std::string_view name);

}  // namespace velmora
