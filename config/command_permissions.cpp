// The platform commands the main window may call, resolved from its one capability
// ("default": core, updater, process and shell default sets). Everything else is refused.
#include <string>

#include "config/app_context.hpp"

namespace quorvel::config {
namespace {

// The list only points at an array of names. That array lives as long as kGranted because the rows
// are brace-initialised in place; a list stored from a temporary inside a function would dangle.
struct PluginCommands {
  const char* plugin;
  std::initializer_list<const char*> commands;
};

// The twelve rows hold 8, 4, 5, 22, 8, 2, 1, 1, 12, 4, 4 and 28 commands, 99 in all, the count
// given in the header. A name may recur across rows, as "new" does under image, menu and tray.
const PluginCommands kGranted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "shell_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

}  // namespace

// Flattens the rows into one table keyed by full command name, built afresh on each call.
shell::ResolvedCommandAcl resolved_command_acl() {
  shell::ResolvedCommandAcl acl;
  for (const auto& group : kGranted) {
    for (const char* command : group.commands) {
      // The key has the form "plugin:window|title", so equal names under different plugins stay
      // apart. A name repeated within one row would overwrite its own entry, not add a second.
      // "main" must equal the window label set in app_context.
      acl.allowed[std::string("plugin:") + group.plugin + "|" + command] = {
          shell::ResolvedCommand{{"main"}, /*local_only=*/true}};
    }
  }
  return acl;
}

}  // namespace quorvel::config
