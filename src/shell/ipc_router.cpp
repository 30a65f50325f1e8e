#include "shell/ipc_router.h"

namespace velmora {
namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

IpcRouter::IpcRouter(PermissionSet permissions) : permissions_(std::move(permissions)) {}

void IpcRouter::register_service(const std::string& name, std::unique_ptr<Service> service) {
  services_.insert_or_assign(name, std::move(service));
}

void IpcRouter::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

void IpcRouter::stop_services() { services_.clear(); }

void IpcRouter::route(const IpcCall& call, const Reply& reply) {
  // The pages never use frames: what a frame sends, or a page of another
  // origin, is refused before anything runs.
  if (!call.top_frame) {
    reply.reject("Command " + call.name + " refused: only the main window's top frame may call it");
    return;
  }
  if (call.name.rfind(kPluginPrefix, 0) == 0) {
    if (!permissions_.allows(call)) {
      reply.reject("Command " + call.name + " not allowed by ACL");
      return;
    }
    std::string rest = call.name.substr(kPluginPrefix.size());
    std::size_t bar = rest.find('|');
    std::string service = rest.substr(0, bar);
    auto it = bar == std::string::npos ? services_.end() : services_.find(service);
    if (it == services_.end()) {
      reply.reject("Command " + call.name + " not found");
      return;
    }
    it->second->handle(rest.substr(bar + 1), call, reply);
    return;
  }
  // The native commands carry no permission entries: they answer the built-in pages of the main window only.
  if (call.window_label != permissions_.window_label() || call.origin != permissions_.origin()) {
    reply.reject("Command " + call.name + " refused: only the built-in pages (" + permissions_.origin() +
                 ") of the main window may call it");
    return;
  }
  if (!handler_ || !handler_(call, reply)) reply.reject("Command " + call.name + " not found");
}

}  // namespace velmora
