/*
 * Registers the two POST routes that need no sign-in, tenant resolution and login. Each passes the
 * parsed JSON body (null when it is not JSON) to the state and sends back its Answer, without
 * going through guarded.
 */
#include "http_io.h"
#include "routes.h"

namespace velmora::demo {

void add_auth_routes(httplib::Server& server, BackofficeState& state) {
  server.Post("/api/tenant/resolve", [&state](const httplib::Request& request, httplib::Response& response) {
    send(response, state.resolve_tenant(body_json(request)));
  });
  server.Post("/api/login", [&state](const httplib::Request& request, httplib::Response& response) {
    send(response, state.login(body_json(request)));
  });
}

}  // namespace velmora::demo
