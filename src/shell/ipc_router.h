#pragma once
// Routes a call from the pages: "plugin:<service>|<command>" through the
// permission gate to its service, every other name to the command handler.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/ipc.h"
#include "shell/permissions.h"

namespace velmora {

class IpcRouter {
 public:
  // Answers false when it knows no command of that name (the reply is then untouched).
  using CommandHandler = std::function<bool(const IpcCall&, const Reply&)>;

  explicit IpcRouter(PermissionSet permissions);

  void register_service(const std::string& name, std::unique_ptr<Service> service);
  void set_command_handler(CommandHandler handler);
  void route(const IpcCall& call, const Reply& reply);
  // Ends every service, each after it has finished the work it accepted; later calls find none.
  void stop_services();

  const PermissionSet& permissions() const { return permissions_; }

 private:
  PermissionSet permissions_;
  std::map<std::string, std::unique_ptr<Service>> services_;
  CommandHandler handler_;
};

}  // namespace velmora
