#pragma once
// "plugin:opener|open_url" and "reveal_item_in_dir": hand an address or a
// file's folder to the system's default handler, within the opener's scope.
#include <memory>

#include "shell/ipc.h"
#include "shell/url_scope.h"

namespace velmora {

std::unique_ptr<Service> make_opener_service(UrlScope scope);

}  // namespace velmora
