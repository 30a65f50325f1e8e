/*
 * Registers the product, warehouse, category, unit, customer and gift-card endpoints of the POS
 * API on an httplib server. Every handler is wrapped by guarded, which hands the lambda the
 * resolved Caller and the request. The lambda passes either the JSON body from body_json or, for
 * products, the multipart parts gathered into a ProductForm to the matching BackofficeState
 * method, and that method's Answer is the reply. The handlers capture state by reference, so it
 * must outlive the server.
 */
#include "http_io.h"
#include "routes.h"

namespace velmora::demo {

namespace {

// Only a part named "image" that carries a file name becomes the uploaded picture. Every other
// part is kept as a text field, including an "image" part with no file name. When two parts share
// a name, the one read later replaces the earlier one.
ProductForm product_form_of(const httplib::Request& request) {
  ProductForm form;
  for (const auto& [name, part] : request.files) {
    if (name == "image" && !part.filename.empty()) {
      form.image = UploadedFile{part.filename, part.content_type, part.content};
    } else {
      form.fields[name] = part.content;
    }
  }
  return form;
}

}  // namespace

void add_catalogue_routes(httplib::Server& server, BackofficeState& state) {
  using httplib::Request;
  server.Get("/api/pos/products",
             guarded(state, [&state](const Caller& c, const Request&) { return state.products(c); }));
  server.Post("/api/pos/products", guarded(state, [&state](const Caller& c, const Request& request) {
                // Products are accepted only as multipart forms, so the fields and the picture
                // arrive in one request; any other body is refused with 422 before the store is
                // touched.
                if (!request.is_multipart_form_data())
                  return refusal(422, "يجب إرسال المنتج كنموذج multipart/form-data");
                return state.create_product(c, product_form_of(request));
              }));
  server.Get("/api/pos/warehouses",
             guarded(state, [&state](const Caller& c, const Request&) { return state.warehouses(c); }));
  server.Get("/api/pos/categories",
             guarded(state, [&state](const Caller& c, const Request&) { return state.categories(c); }));
  server.Get("/api/pos/units", guarded(state, [&state](const Caller& c, const Request&) { return state.units(c); }));
  server.Post("/api/pos/units", guarded(state, [&state](const Caller& c, const Request& request) {
                return state.create_unit(c, body_json(request));
              }));
  server.Get("/api/pos/customers",
             guarded(state, [&state](const Caller& c, const Request&) { return state.customers(c); }));
  server.Post("/api/pos/customers", guarded(state, [&state](const Caller& c, const Request& request) {
                return state.create_customer(c, body_json(request));
              }));
  // The regex group captures exactly one path segment, and that id text is handed to
  // customer_balance unparsed.
  server.Get(R"(/api/pos/customers/([^/]+)/balance)", guarded(state, [&state](const Caller& c, const Request& request) {
               return state.customer_balance(c, request.matches[1].str());
             }));
  server.Post("/api/pos/gift-cards/check", guarded(state, [&state](const Caller& c, const Request& request) {
                return state.check_gift_card(c, body_json(request));
              }));
}

}  // namespace velmora::demo
