// What the shell is built with: the application's fixed configuration, the embedded page
// files and the permission table of the platform's own commands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace quorvel::shell {

struct WindowSettings {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool file_drop = true;
};

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct AppPackageInfo {
  std::string name;
  SemanticVersion version;
  std::string version_text;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::string content_security_policy;
  // The scheme and host the page is served from, e.g. "quorvel" and "localhost".
  std::string page_scheme;
  std::string page_host;
};

// One binding of a platform command: which window labels (glob patterns) may call it,
// from the application's own page only.
struct ResolvedCommand {
  std::vector<std::string> window_patterns;
  bool local_only = true;
};

// Platform commands ("plugin:<plugin>|<command>") the page may call, sorted by name.
struct ResolvedCommandAcl {
  std::map<std::string, std::vector<ResolvedCommand>, std::less<>> allowed;
};

struct AppContext {
  AppSettings settings;
  EmbeddedAssetTable assets;
  AppPackageInfo package;
  ResolvedCommandAcl acl;
  // 32 x 32 RGBA window icon (4,096 bytes), or empty.
  std::vector<std::uint8_t> window_icon_rgba;
};

// True when the call may run: the command is in the table and one binding matches the
// calling window's label and origin.
bool platform_command_allowed(const ResolvedCommandAcl& acl, std::string_view command,
                              std::string_view window_label, bool from_own_page);

}  // namespace quorvel::shell
