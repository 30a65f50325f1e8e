#pragma once
// Which service commands the pages may call: one entry per allowed command,
// each for one window and one origin; a service's URL scope rides along.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/ipc.h"
#include "shell/url_scope.h"

namespace velmora {

class PermissionSet {
 public:
  PermissionSet(std::string window_label, std::string origin);

  // `commands` are full names: "plugin:<service>|<command>".
  void allow(const std::vector<std::string>& commands);
  void set_scope(const std::string& service, UrlScope scope);

  bool allows(const IpcCall& call) const;
  const UrlScope* scope(const std::string& service) const;
  std::size_t size() const { return m_commands.size(); }
  const std::set<std::string>& commands() const { return m_commands; }
  const std::string& window_label() const { return m_window_label; }
  const std::string& origin() const { return m_origin; }

 private:
  std::string m_window_label;
  std::string m_origin;
  std::set<std::string> m_commands;
  std::map<std::string, UrlScope> m_scopes;
};

}  // namespace velmora
