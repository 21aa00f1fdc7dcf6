/*
 * Decides whether a window may run a platform command: some binding of that command must fit the
 * page's origin and have a pattern that matches the window label.
 */
#include <fnmatch.h>

#include "shell/app_context.hpp"

namespace quorvel::shell {

bool platform_command_allowed(const ResolvedCommandAcl& acl, std::string_view command,
                              std::string_view window_label, bool from_own_page) {
  auto it = acl.allowed.find(command);
  if (it == acl.allowed.end()) return false;
  // fnmatch needs a terminated string, which a string_view does not promise.
  const std::string label(window_label);
  for (const auto& binding : it->second) {
    if (binding.local_only && !from_own_page) continue;
    for (const auto& pattern : binding.window_patterns) {
      if (::fnmatch(pattern.c_str(), label.c_str(), 0) == 0) return true;
    }
  }
  return false;
}

}  // namespace quorvel::shell
