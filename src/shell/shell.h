#pragma once
// The desktop shell: one GTK window hosting the built-in pages in a WebKitGTK
// view, the built-in origin, the bridge from page script to the router, and
// the scripts placed in every page.
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "shell/asset_table.h"
#include "shell/ipc_router.h"

namespace velmora {

struct ShellConfig {
  std::string title;
  int width = 800;
  int height = 600;
  std::string window_label;
  std::string scheme;  // the built-in origin's scheme, e.g. "velmora"
  std::string host;    // and host, e.g. "localhost"
  std::string start_page;
  std::span<const BuiltinFile> files;
  std::span<const unsigned char> icon_rgba;  // 32 x 32, 4 bytes a pixel
  std::string platform_name;
  std::string config_folder;  // where the local database lives, as the pages show it
  bool automation = false;    // test builds only: let WebDriver drive the window
};

// Whether the window is open (or about to open for the first time) or has closed.
enum class WindowState { Open, Closed };

class Shell {
 public:
  Shell(ShellConfig config, IpcRouter& router);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the window loop: creates the window once the loop has started, and
  // returns when the window was closed. Fails when the window system cannot be
  // reached.
  Result<void> run();

  // Brings the window to the front and gives it the focus; main loop only.
  // `startup_id` is the launcher's id of the start that asked, or empty.
  WindowState present(const std::string& startup_id);

  std::string origin() const { return config_.scheme + "://" + config_.host; }

 private:
  struct Impl;
  ShellConfig config_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
