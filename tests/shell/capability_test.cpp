// The permission table of the platform commands and the check that uses it.
#include <gtest/gtest.h>

#include "app/dispatcher/catalogue.hpp"
#include "config/app_context.hpp"
#include "shell/builtin_plugins.hpp"

namespace quorvel {
namespace {

// Pins the size of the table, so a permission that is added or dropped shows up as a failure here
// and the number has to be changed on purpose.
TEST(Capability, TableHoldsNinetyNinePlatformCommandsAndNoApplicationCommand) {
  const auto acl = config::resolved_command_acl();
  EXPECT_EQ(acl.allowed.size(), 99u);
  // Commands from the application's own catalogue must not appear in this table, which covers the
  // plugin commands alone.
  for (const auto& command : app::command_catalogue()) EXPECT_EQ(acl.allowed.count(command.name), 0u);
  for (const auto& [name, bindings] : acl.allowed) {
    EXPECT_EQ(name.rfind("plugin:", 0), 0u);
    EXPECT_EQ(bindings.size(), 1u);
  }
}

TEST(Capability, ChecksNameWindowAndOrigin) {
  const auto acl = config::resolved_command_acl();
  // A call passes only if the command is listed, comes from the window "main" and was made by the
  // program's own page. The rows vary one of these at a time: "plugin:shell|open" is allowed at
  // first, then refused for another window and for a foreign page. Names are case-sensitive, as
  // "plugin:Shell|open" shows.
  struct Row {
    const char* command;
    const char* window;
    bool own_page;
    bool allowed;
  } rows[] = {
      {"plugin:shell|open", "main", true, true},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:shell|spawn", "main", true, false},
      {"plugin:shell|kill", "main", true, false},
      {"plugin:shell|stdin_write", "main", true, false},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|title", "main", true, true},
      {"plugin:process|exit", "main", true, true},
      {"plugin:updater|download", "main", true, true},
      {"plugin:updater|install", "main", true, true},
      {"plugin:shell|open", "other", true, false},
      {"plugin:shell|open", "main", false, false},
      {"plugin:Shell|open", "main", true, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(shell::platform_command_allowed(acl, row.command, row.window, row.own_page), row.allowed)
        << row.command << " from " << row.window;
  }
}

TEST(Capability, ShellOpenTargetPattern) {
  struct Row {
    const char* target;
    bool allowed;
  } rows[] = {
      {"https://example.com", true},  {"http://a.b", true},           {"mailto:me@example.com", true},
      {"tel:12345", true},            {"file:///etc/passwd", false},  {"https://", false},
      {"javascript:alert(1)", false}, {"HTTPS://example.com", false}, {"https://a", false},
      {"https://\xE6\x97\xA5\xE6\x9C\xAC.jp", true}, {"https://a\nb", false},
  };
  for (const auto& row : rows) EXPECT_EQ(shell::shell_open_target_allowed(row.target), row.allowed) << row.target;
}

}  // namespace
}  // namespace quorvel
