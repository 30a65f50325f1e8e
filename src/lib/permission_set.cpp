/*
 * Assembles the permission set for the main window's built-in origin. It allows the sql, http and
 * opener service commands and the shell's core sets, each under its qualified name. It then bounds
 * http to the back office's base URL, and opener to mail, phone and web links. A pattern that
 * UrlScope rejects fails the whole build, so no set is answered without both scopes.
 */
#include "lib/permission_set.h"

#include <vector>

#include "lib/identity.h"

namespace velmora {
namespace {

// Turns each bare command into the router's full name: the prefix "plugin:", the service, a bar,
// then the command. For example, service "sql" with "load" gives "plugin:sql|load". The output
// keeps the order of `commands`.
std::vector<std::string> qualified(const std::string& service, const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  out.reserve(commands.size());
  for (const auto& command : commands) out.push_back("plugin:" + service + "|" + command);
  return out;
}

// The shell's own default sets: 92 commands. The pages use none of them.
std::vector<std::vector<std::string>> core_sets() {
  // Gives one vector per core service, each already qualified; the whole list is built anew on
  // every call.
  return {
      qualified("app", {"version", "name", "identifier", "app_show", "app_hide", "default_window_icon", "set_app_theme",
                        "fetch_data_store_identifiers"}),
      qualified("event", {"listen", "unlisten", "emit", "emit_to"}),
      qualified("image", {"new", "from_bytes", "from_path", "rgba", "size"}),
      qualified("menu", {"new",
                         "append",
                         "prepend",
                         "insert",
                         "remove",
                         "remove_at",
                         "items",
                         "get",
                         "popup",
                         "create_default",
                         "set_as_app_menu",
                         "set_as_window_menu",
                         "text",
                         "set_text",
                         "is_enabled",
                         "set_enabled",
                         "set_accelerator",
                         "set_as_windows_menu_for_nsapp",
                         "set_as_help_menu_for_nsapp",
                         "is_checked",
                         "set_checked",
                         "set_icon"}),
      qualified("path",
                {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}),
      qualified("resources", {"close"}),
      qualified("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                         "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
                         "set_icon_with_as_template"}),
      qualified("webview", {"get_all_webviews", "webview_position", "webview_size", "print"}),
      qualified("window", {"get_all_windows", "scale_factor",     "inner_position",  "outer_position",
                           "inner_size",      "outer_size",       "is_fullscreen",   "is_minimized",
                           "is_maximized",    "is_focused",       "is_decorated",    "is_resizable",
                           "is_maximizable",  "is_minimizable",   "is_closable",     "is_visible",
                           "title",           "current_monitor",  "primary_monitor", "available_monitors",
                           "theme",           "is_always_on_top", "cursor_position", "monitor_from_point",
                           "is_enabled",      "set_title",        "minimize",        "close"}),
  };
}

}  // namespace

Result<PermissionSet> build_permission_set(const std::string& backend_base_url) {
  PermissionSet set(identity::window_label, identity::builtin_origin);
  set.allow(qualified("sql", {"load", "execute", "select", "close"}));
  set.allow(qualified("http", {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}));
  set.allow(qualified("opener", {"open_url", "reveal_item_in_dir"}));
  for (const auto& core : core_sets()) set.allow(core);

  auto http_scope = UrlScope::from_patterns({backend_base_url + "/**"});
  // A rejected pattern ends the build with UrlScope's own error text, and the partly filled set is
  // discarded.
  if (!http_scope) return fail(http_scope.error());
  set.set_scope("http", std::move(http_scope.value()));
  // Opener links are bounded by scheme alone: mail, phone, plain and secure web addresses, on any
  // host.
  auto opener_scope = UrlScope::from_patterns({"mailto:*", "tel:*", "http://*", "https://*"});
  if (!opener_scope) return fail(opener_scope.error());
  set.set_scope("opener", std::move(opener_scope.value()));
  // Both scopes are set by here, under the same service names the allow calls used.
  return set;
}

}  // namespace velmora
