// The shell's built-in plugins: "app" (identity queries), "resources" (handle release), "shell" (open a URL with the system), "process" (exit,
// restart) and a stand-in "updater" for builds without the in-app updater.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "quorvel/result.hpp"
#include "shell/plugin.hpp"
#include "shell/resource_table.hpp"

namespace quorvel::shell {

// Opens a URL with the system's handler; answers an error text when it cannot.
using SystemOpener = std::function<Status(std::string_view url)>;

std::unique_ptr<Plugin> make_shell_plugin(SystemOpener opener);
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_updater_plugin();
// Plugins the platform itself always has: app and resources. (Event subscriptions are the
// shell core's own, see ShellCore.)
// `resources` is the table "plugin:resources|close" releases handles from.
std::vector<std::unique_ptr<Plugin>> make_platform_plugins(std::shared_ptr<ResourceTable> resources);

// The shell plugin's built-in target pattern, ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
// with Unicode word characters: mailto:, tel:, http:// or https:// followed by a word
// character and at least one more character that is not a line feed.
bool shell_open_target_allowed(std::string_view target);

}  // namespace quorvel::shell
