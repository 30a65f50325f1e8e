// The failure-injection control (see fault_control.h). Only loopback callers may use it.
#include "http_io.h"
#include "routes.h"

namespace velmora::demo {

namespace {

// The peer address is compared as text against the two loopback spellings only. Any other form,
// for example an IPv4-mapped IPv6 address, is answered 403.
bool from_loopback(const httplib::Request& request) {
  return request.remote_addr == "127.0.0.1" || request.remote_addr == "::1";
}

}  // namespace

void add_control_routes(httplib::Server& server, FaultControl& control) {
  // Both verbs are registered without guarded, so no token or tenant header is needed; the
  // loopback check is the only gate.
  server.Get("/__control", [&control](const httplib::Request& request, httplib::Response& response) {
    if (!from_loopback(request)) return send(response, refusal(403, "forbidden"));
    send(response, success(control.describe()));
  });
  server.Post("/__control", [&control](const httplib::Request& request, httplib::Response& response) {
    if (!from_loopback(request)) return send(response, refusal(403, "forbidden"));
    // A plan that set rejects answers 422 with set's own error text. When the plan is accepted,
    // both GET and POST answer the current description.
    const auto applied = control.set(body_json(request));
    if (!applied) return send(response, refusal(422, applied.error()));
    send(response, success(control.describe()));
  });
}

}  // namespace velmora::demo
