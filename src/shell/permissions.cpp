#include "shell/permissions.h"

namespace velmora {

PermissionSet::PermissionSet(std::string window_label, std::string origin)
    : m_window_label(std::move(window_label)), m_origin(std::move(origin)) {}

void PermissionSet::allow(const std::vector<std::string>& commands) {
  m_commands.insert(commands.begin(), commands.end());
}

void PermissionSet::set_scope(const std::string& service, UrlScope scope) {
  m_scopes.insert_or_assign(service, std::move(scope));
}

bool PermissionSet::allows(const IpcCall& call) const {
  return call.window_label == m_window_label && call.origin == m_origin && m_commands.count(call.name) > 0;
}

const UrlScope* PermissionSet::scope(const std::string& service) const {
  auto it = m_scopes.find(service);
  return it == m_scopes.end() ? nullptr : &it->second;
}

}  // namespace velmora
