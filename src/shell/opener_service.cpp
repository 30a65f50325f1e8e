/*
 * Answers the two opener commands by checking the call's arguments and handing a URI to GIO's
 * default-application launch, resolving with null on success or rejecting with a text. Any other
 * command is rejected as not found. An address must pass the UrlScope given at construction. A
 * path must be absolute and exist, and it is the path's parent folder, turned into a file URI,
 * that gets opened.
 */
#include "shell/opener_service.h"

#include <gio/gio.h>

#include <filesystem>

namespace velmora {
namespace {

Result<void> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // GIO's own message is used when it gave one, else a generic text naming the URI.
    std::string text = error ? error->message : "failed to open " + uri;
    if (error) g_error_free(error);
    return fail(text);
  }
  return {};
}

class OpenerService final : public Service {
 public:
  explicit OpenerService(UrlScope scope) : scope_(std::move(scope)) {}

  void handle(const std::string& command, const IpcCall& call, Reply reply) override {
    if (command == "open_url") {
      auto url = call.args.find("url");
      if (url == call.args.end() || !url->is_string()) return reply.reject("missing url");
      std::string text = url->get<std::string>();
      if (!scope_.allows(text)) return reply.reject("Not allowed to open url " + text);
      auto opened = launch_default(text);
      return opened ? reply.resolve(nullptr) : reply.reject(opened.error());
    }
    if (command == "reveal_item_in_dir") {
      auto path = call.args.find("path");
      if (path == call.args.end() || !path->is_string()) return reply.reject("missing path");
      std::filesystem::path item = path->get<std::string>();
      std::error_code error;
      if (!item.is_absolute() || !std::filesystem::exists(item, error))
        return reply.reject("Not allowed to reveal " + item.string());
      // A null result from the conversion is rejected like a missing item; the returned string is
      // freed with g_free after the launch.
      char* uri = g_filename_to_uri(item.parent_path().c_str(), nullptr, nullptr);
      if (!uri) return reply.reject("Not allowed to reveal " + item.string());
      auto opened = launch_default(uri);
      g_free(uri);
      return opened ? reply.resolve(nullptr) : reply.reject(opened.error());
    }
    reply.reject("Command plugin:opener|" + command + " not found");
  }

 private:
  UrlScope scope_;
};

}  // namespace

std::unique_ptr<Service> make_opener_service(UrlScope scope) {
  return std::make_unique<OpenerService>(std::move(scope));
}

}  // namespace velmora
