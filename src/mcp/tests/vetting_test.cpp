/*
 * Runs a table of start commands through vet_stdio_start and compares each outcome with the
 * expected error text, or with success. The rows cover the command's characters, shell names, the
 * bounds on arguments and environment, and the form of environment keys. Most break one rule; the
 * last breaks two and so fixes which check comes first.
 */
#include <gtest/gtest.h>

#include "mcp.hpp"

namespace {

using quorvel::mcp::vet_stdio_start;

// The arguments are given as a number only, since vetting looks at how many there are; the loop
// fills in that many copies of "a".
struct VetCase {
  const char* name;
  std::string command;
  std::size_t args;
  std::map<std::string, std::string> env;
  const char* expected;  // nullptr: accepted
};

// The numbered keys K0, K1 and so on are all different, so the map really holds n entries.
std::map<std::string, std::string> env_of(std::size_t n) {
  std::map<std::string, std::string> env;
  for (std::size_t i = 0; i < n; ++i) env["K" + std::to_string(i)] = "v";
  return env;
}

TEST(McpVetting, StartChecksInOrder) {
  // The nul row passes its length of 3, as a plain literal would end at the zero byte and leave
  // just "a", which is accepted.
  const VetCase cases[] = {
      {"bare program", "node", 0, {}, nullptr},
      {"package runner name", "npx", 0, {}, nullptr},
      {"empty", "", 0, {}, "mcp_stdio_command_rejected"},
      {"space", "node server.js", 0, {}, "mcp_stdio_command_rejected"},
      {"tab", "node\tx", 0, {}, "mcp_stdio_command_rejected"},
      {"no-break space", "node\xC2\xA0x", 0, {}, "mcp_stdio_command_rejected"},
      {"ideographic space", "node\xE3\x80\x80", 0, {}, "mcp_stdio_command_rejected"},
      {"dollar", "$HOME/x", 0, {}, "mcp_stdio_command_rejected"},
      {"pipe", "a|b", 0, {}, "mcp_stdio_command_rejected"},
      {"backtick", "a`b`", 0, {}, "mcp_stdio_command_rejected"},
      {"semicolon", "a;b", 0, {}, "mcp_stdio_command_rejected"},
      {"nul", std::string("a\0b", 3), 0, {}, "mcp_stdio_command_rejected"},
      {"absolute sh", "/bin/sh", 0, {}, "mcp_stdio_shell_rejected"},
      {"windows cmd", "C:\\Windows\\System32\\CMD.EXE", 0, {}, "mcp_stdio_shell_rejected"},
      {"mixed-case powershell", "PowerShell", 0, {}, "mcp_stdio_shell_rejected"},
      {"bash.exe passes", "bash.exe", 0, {}, nullptr},
      {"32 args", "node", 32, {}, nullptr},
      {"33 args", "node", 33, {}, "mcp_stdio_too_many_args"},
      {"32 env", "node", 0, env_of(32), nullptr},
      {"33 env", "node", 0, env_of(33), "mcp_stdio_too_many_args"},
      {"key with digit first", "node", 0, {{"1A", "v"}}, "mcp_stdio_env_key_rejected"},
      {"key with hyphen", "node", 0, {{"A-B", "v"}}, "mcp_stdio_env_key_rejected"},
      {"empty key", "node", 0, {{"", "v"}}, "mcp_stdio_env_key_rejected"},
      {"underscore letter digit", "node", 0, {{"_a1", "any value; even $x"}}, nullptr},
      {"shell before counts", "sh", 40, {}, "mcp_stdio_shell_rejected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args(c.args, "a");
    const auto status = vet_stdio_start(c.command, args, c.env);
    if (c.expected == nullptr) {
      EXPECT_TRUE(status.ok()) << status.error_message();
    } else {
      EXPECT_EQ(status.error_message(), c.expected);
    }
  }
}

}  // namespace
