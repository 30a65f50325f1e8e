#pragma once
// "plugin:http|fetch", "fetch_send", "fetch_read_body", "fetch_cancel",
// "fetch_cancel_body" over libcurl, limited to one URL scope.
#include <chrono>
#include <memory>
#include <string>

#include "shell/ipc.h"
#include "shell/url_scope.h"

namespace velmora {

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds total_timeout{120'000};  // per request, body included
  int max_redirects = 10;
  std::string ca_file;  // empty: the system's CA store
};

std::unique_ptr<Service> make_http_service(UrlScope scope);
std::unique_ptr<Service> make_http_service(UrlScope scope, HttpOptions options);

}  // namespace velmora
