#pragma once
// "plugin:http|fetch", "fetch_send", "fetch_read_body", "fetch_cancel",
// "fetch_cancel_body" over libcurl, limited to one URL scope.
#include <memory>

#include "shell/ipc.h"
#include "shell/url_scope.h"

namespace velmora {

std::unique_ptr<Service> make_http_service(UrlScope scope);

}  // namespace velmora
