/*
 * Works out the application's folders from the environment and the running executable, and
 * collects the parts a shell is built from. The Builder setters only store what they are given and
 * return the builder for chaining; a backend later moves plugins, hook and handler out, while the
 * state registry is shared.
 */
#include "shell/builder.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace quorvel::shell {
namespace {

std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;  // relative values are ignored, as the rules say
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / fallback_below_home;
}

// Returns an empty path when the link cannot be read; app_paths_for then falls back to the current
// folder for resources.
std::filesystem::path executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length has to come from `n`.
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

}  // namespace

AppPaths app_paths_for(const std::string& identifier) {
  AppPaths paths;
  paths.app_data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") / identifier;
  paths.app_config_dir = xdg_dir("XDG_CONFIG_HOME", ".config") / identifier;
  paths.cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / identifier;
  paths.state_dir = xdg_dir("XDG_STATE_HOME", ".local/state") / identifier;
  paths.executable = executable_path();
  paths.resource_dir = paths.executable.empty() ? std::filesystem::current_path() : resource_dir_for(paths.executable);
  return paths;
}

std::filesystem::path resource_dir_for(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  if (folder.filename() != "bin") return folder;
  return folder.parent_path() / "lib" / executable.filename();
}

// The registry exists from construction because manage() writes to it straight away.
Builder::Builder() : states_(std::make_shared<StateRegistry>()) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

// A second call replaces the earlier hook, whereas plugins accumulate in order.
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

std::string setup_failure_text(const std::string& hook_error) {
  return "Failed to setup app: error encountered during setup hook: " + hook_error;
}

}  // namespace quorvel::shell
