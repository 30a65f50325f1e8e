#include "shell/builtin_scheme.h"

#include <libsoup/soup.h>

#include <string>

namespace velmora {
namespace {

// The built-in pages run only their own bundle: no script from anywhere else,
// no inline or evaluated script, no frames, no plugins, and they are framed by
// no one. Styles may be inline (the view's own style bindings); images may also
// come over https (the store's product pictures, whose host is the store's
// domain, known only once the store is chosen). The back office is reached
// through the shell's HTTP service, so nothing else is fetched.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data: blob:; "
    "font-src 'self'; connect-src 'self'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "object-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

void answer(WebKitURISchemeRequest* request, int status, const char* reason, const char* mime, std::string body) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime);
  // Set as a header too, so the page's fetch sees the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime);
  soup_message_headers_replace(headers, "Content-Length", std::to_string(body.size()).c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const BuiltinFile* file = table->lookup(path ? path : "");
  if (!file) {
    answer(request, 404, "Not Found", "text/plain", "not found");
    return;
  }
  auto body = decompress(*file);
  if (!body) {
    answer(request, 500, "Internal Server Error", "text/plain", "damaged built-in file");
    return;
  }
  answer(request, 200, "OK", file->mime_type, std::move(*body));
}

}  // namespace

void register_builtin_scheme(WebKitWebContext* context, const std::string& scheme, const AssetTable* table) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetTable*>(table), nullptr);
}

}  // namespace velmora
