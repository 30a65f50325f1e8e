#include "shell/ipc_router.h"

namespace velmora {
namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

IpcRouter::IpcRouter(PermissionSet permissions) : m_permissions(std::move(permissions)) {}

void IpcRouter::register_service(const std::string& name, std::unique_ptr<Service> service) {
  m_services.insert_or_assign(name, std::move(service));
}

void IpcRouter::set_command_handler(CommandHandler handler) { m_handler = std::move(handler); }

void IpcRouter::route(const IpcCall& call, const Reply& reply) {
  if (call.name.rfind(kPluginPrefix, 0) == 0) {
    if (!m_permissions.allows(call)) {
      reply.reject("Command " + call.name + " not allowed by ACL");
      return;
    }
    std::string rest = call.name.substr(kPluginPrefix.size());
    std::size_t bar = rest.find('|');
    std::string service = rest.substr(0, bar);
    auto it = bar == std::string::npos ? m_services.end() : m_services.find(service);
    if (it == m_services.end()) {
      reply.reject("Command " + call.name + " not found");
      return;
    }
    it->second->handle(rest.substr(bar + 1), call, reply);
    return;
  }
  if (!m_handler || !m_handler(call, reply)) reply.reject("Command " + call.name + " not found");
}

}  // namespace velmora
