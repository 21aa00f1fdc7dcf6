// The application handle: what the shell hands a command besides its arguments.
// Paths of the application's folders, the native dialogs, the files the user handed
// over (picked or dropped) in this run, the managed states and the process controls.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/managed_state.hpp"

namespace quorvel::shell {

struct AppPaths {
  std::filesystem::path app_data_dir;    // $XDG_DATA_HOME/<identifier>
  std::filesystem::path app_config_dir;  // $XDG_CONFIG_HOME/<identifier>
  std::filesystem::path cache_dir;       // $XDG_CACHE_HOME/<identifier>
  std::filesystem::path state_dir;       // $XDG_STATE_HOME/<identifier>
  std::filesystem::path resource_dir;    // resource_dir_for(executable) (builder.hpp)
  std::filesystem::path executable;      // the executable's path when the program started
};

// Native dialogs. Both block the calling thread (the event-loop thread) while open.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A folder, or nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
  // Files (several may be chosen), or nullopt when the user cancelled.
  virtual std::optional<std::vector<std::filesystem::path>> pick_files() = 0;
};

// Paths the user handed over in this run: chosen in a picker or dropped on the window.
// Thread-safe.
class FileGrants {
 public:
  void grant(const std::filesystem::path& path);
  bool is_granted(const std::filesystem::path& path) const;

 private:
  static std::string key_of(const std::filesystem::path& path);
  mutable std::mutex mutex_;
  std::set<std::string> granted_;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual const AppPaths& paths() const = 0;
  virtual Dialogs& dialogs() const = 0;
  virtual FileGrants& file_grants() const = 0;
  virtual StateRegistry& states() const = 0;
  // Ends the event loop with `code` (from any thread; the loop quits from an idle callback).
  virtual void exit(int code) const = 0;
  // Re-executes the program with the same arguments, from the path it started from (so an
  // install replaced in place starts its new version).
  virtual void restart() const = 0;
  // Sends a host event to the pages that listen to it (from any thread). Without a page to
  // reach (tests), nothing happens.
  virtual void emit(const std::string& /*event*/, const nlohmann::ordered_json& /*payload*/) const {}
};

}  // namespace quorvel::shell
