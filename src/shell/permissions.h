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
  std::size_t size() const { return commands_.size(); }
  const std::set<std::string>& commands() const { return commands_; }
  const std::string& window_label() const { return window_label_; }
  const std::string& origin() const { return origin_; }

 private:
  std::string window_label_;
  std::string origin_;
  std::set<std::string> commands_;
  std::map<std::string, UrlScope> scopes_;
};

}  // namespace velmora
