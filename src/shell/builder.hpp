// The shell's builder: plugins, the setup hook, managed states and the invoke handler are
// set on it before the event loop exists; build() turns it and the application context into
// a runnable shell on one of two backends (the WebKitGTK window, or headless for tests).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvel/result.hpp"
#include "shell/app_context.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"

namespace quorvel::shell {

using SetupHook = std::function<Status(const AppHandle&)>;

struct ShellOptions {
  // Lets WebKitWebDriver drive the window (off unless asked for on the command line).
  bool automation = false;
  // The process's arguments, kept for a restart.
  std::vector<std::string> argv;
  // A JSON object the page reads as window.__QUORVEL_HOST_SETTINGS__ (frozen, set before any page
  // script runs); empty: not defined.
  std::string page_settings_json;
};

class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // Runs the event loop on the calling thread until it stops; returns the exit code.
  virtual int run() = 0;
};

// Folders of the application by the XDG base-directory rules, joined with `identifier`.
AppPaths app_paths_for(const std::string& identifier);

// The folder of the program's resource files (the envelope-signing seed). An installed program
// "<prefix>/bin/<name>" keeps them in "<prefix>/lib/<name>" (/usr/lib/quorvel for the Debian
// package, lib/quorvel inside the tarball), never beside the program in a shared bin folder;
// a program elsewhere (the build folder, a test's copy) keeps them beside itself.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable);

class Builder {
 public:
  Builder();

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  template <typename T>
  Builder& manage(std::string name, std::shared_ptr<T> value) {
    states_->manage(std::move(name), std::move(value));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);

  // The real window (WebKitGTK). Fails with the shell's error text (no display, ...).
  Result<std::unique_ptr<ShellApp>> build(std::shared_ptr<const AppContext> context, ShellOptions options);

  // Parts for the backends.
  std::vector<std::unique_ptr<Plugin>> take_plugins() { return std::move(plugins_); }
  SetupHook take_setup() { return std::move(setup_); }
  InvokeHandler take_handler() { return std::move(handler_); }
  std::shared_ptr<StateRegistry> states() const { return states_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  InvokeHandler handler_;
  std::shared_ptr<StateRegistry> states_;
};

// The text the process prints when the setup hook fails (without a trailing newline).
std::string setup_failure_text(const std::string& hook_error);

}  // namespace quorvel::shell
