/*
 * A call passes only when its window label and origin both equal the set's and its full command
 * name was allowed. Allowing a name twice keeps one entry, and setting a service's scope again
 * replaces the earlier one.
 */
#include "shell/permissions.h"

namespace velmora {

PermissionSet::PermissionSet(std::string window_label, std::string origin)
    : window_label_(std::move(window_label)), origin_(std::move(origin)) {}

void PermissionSet::allow(const std::vector<std::string>& commands) {
  commands_.insert(commands.begin(), commands.end());
}

void PermissionSet::set_scope(const std::string& service, UrlScope scope) {
  scopes_.insert_or_assign(service, std::move(scope));
}

bool PermissionSet::allows(const IpcCall& call) const {
  return call.window_label == window_label_ && call.origin == origin_ && commands_.count(call.name) > 0;
}

const UrlScope* PermissionSet::scope(const std::string& service) const {
  auto it = scopes_.find(service);
  return it == scopes_.end() ? nullptr : &it->second;
}

}  // namespace velmora
