/*
 * Registers the sale endpoints behind guarded. A posted JSON body goes to create_sale, and the id
 * captured from the receipt path goes to sale_receipt as text.
 */
#include "http_io.h"
#include "routes.h"

namespace velmora::demo {

void add_sale_routes(httplib::Server& server, BackofficeState& state) {
  using httplib::Request;
  server.Post("/api/pos/sales", guarded(state, [&state](const Caller& c, const Request& request) {
                return state.create_sale(c, body_json(request));
              }));
  server.Get(R"(/api/pos/sales/([^/]+)/receipt)", guarded(state, [&state](const Caller& c, const Request& request) {
               return state.sale_receipt(c, request.matches[1].str());
             }));
}

}  // namespace velmora::demo
