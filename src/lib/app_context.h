#pragma once
// Everything the shell is built from, assembled once per process.
#include <span>
#include <string>

#include "base/result.h"
#include "shell/asset_table.h"
#include "shell/permissions.h"

namespace velmora {

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string window_label;
  std::string window_page;
  std::string title;
  int width = 0;
  int height = 0;
  std::string backend_base_url;
  std::string registration_page_url;
  std::span<const BuiltinFile> files;
  std::span<const unsigned char> window_icon;  // 32 x 32 RGBA
  PermissionSet permissions;
};

Result<AppContext> build_app_context(std::span<const BuiltinFile> files);

// The built-in window icon: 32 x 32 pixels, 4 bytes each.
std::span<const unsigned char> window_icon_rgba();

}  // namespace velmora
