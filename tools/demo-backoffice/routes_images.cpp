/*
 * Serves stored product pictures by file name, with no sign-in. The regex captures one path
 * segment and state.image looks it up. A miss answers a plain-text 404; a hit answers the stored
 * bytes under their stored content type.
 */
#include "routes.h"

namespace velmora::demo {

void add_image_routes(httplib::Server& server, BackofficeState& state) {
  server.Get(R"(/images/product/small/([^/]+))",
             [&state](const httplib::Request& request, httplib::Response& response) {
               const auto picture = state.image(request.matches[1].str());
               if (!picture) {
                 response.status = 404;
                 response.set_content("not found", "text/plain");
                 return;
               }
               // Uploaded pictures are served only as what they claimed to be.
               response.set_header("X-Content-Type-Options", "nosniff");
               response.set_content(picture->bytes, picture->content_type.c_str());
             });
}

}  // namespace velmora::demo
