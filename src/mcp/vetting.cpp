// Vetting of the command that mcp_stdio_start launches: no shell, no shell syntax,
// bounded argument and environment counts, plain environment names.
#include <array>
#include <cctype>

#include "mcp.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::mcp {
namespace {

constexpr std::size_t kMaxArgs = 32;
constexpr std::size_t kMaxEnv = 32;

// Walks the command one character at a time, since white space outside ASCII can only be
// recognised from a whole code point.
bool holds_rejected_character(std::string_view command) {
  std::size_t i = 0;
  while (i < command.size()) {
    const auto b = static_cast<unsigned char>(command[i]);
    if (b < 0x80) {
      const char c = static_cast<char>(b);
      if (c == '\0' || c == '$' || c == '&' || c == ';' || c == '<' || c == '>' || c == '`' || c == '|') return true;
      if (utf8::is_white_space(b)) return true;
      ++i;
      continue;
    }
    // Decode one multi-byte character to test it for Unicode white space.
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (i + len > command.size()) return false;
    // The lead byte gives its low bits and each following byte six more. For E3 80 80 that is
    // 0x03, then 0xC0, then 0x3000, the ideographic space.
    char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(command[i + k]) & 0x3F);
    if (utf8::is_white_space(cp)) return true;
    i += len;
  }
  return false;
}

// Compares the last path part in lower case with whole names, taking both slash and backslash as
// separators: C:\Windows\System32\CMD.EXE becomes cmd.exe and matches.
bool is_shell(std::string_view command) {
  const auto slash = command.find_last_of("/\\");
  std::string base(slash == std::string_view::npos ? command : command.substr(slash + 1));
  for (auto& c : base) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 9> kShells = {
      "sh", "bash", "zsh", "fish", "cmd", "cmd.exe", "powershell", "powershell.exe", "pwsh"};
  for (auto s : kShells) {
    if (base == s) return true;
  }
  return false;
}

bool is_env_key(std::string_view key) {
  if (key.empty()) return false;
  const auto first = static_cast<unsigned char>(key[0]);
  // The first character may not be a digit. Bytes from 0x80 up are refused whatever the locale
  // counts as a letter.
  if (!(std::isalpha(first) || first == '_') || first >= 0x80) return false;
  for (char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || !(std::isalnum(u) || u == '_')) return false;
  }
  return true;
}

}  // namespace

// The first failed check decides the error, so sh with 40 arguments is reported as a shell. Too
// many environment entries share the error for too many arguments.
Status vet_stdio_start(std::string_view command, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  if (command.empty() || holds_rejected_character(command)) return make_error("mcp_stdio_command_rejected");
  if (is_shell(command)) return make_error("mcp_stdio_shell_rejected");
  if (args.size() > kMaxArgs || env.size() > kMaxEnv) return make_error("mcp_stdio_too_many_args");
  for (const auto& [key, value] : env) {
    if (!is_env_key(key)) return make_error("mcp_stdio_env_key_rejected");
  }
  return {};
}

}  // namespace quorvel::mcp
