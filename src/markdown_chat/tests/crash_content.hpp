// The message contents the crash writer cycles through: version `v` of chat `c` is a
// header line naming both, then filler whose length depends on both, so any mix of
// two versions is told apart from a whole one.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace quorvel::test {

inline std::string crash_content(int version, int chat) {
  char head[64];
  std::snprintf(head, sizeof head, "version %d of chat %d\n", version, chat);
  std::string out = head;
  const std::size_t lines = 400 + static_cast<std::size_t>((version * 37 + chat * 11) % 900);
  for (std::size_t i = 0; i < lines; ++i) {
    out += "line " + std::to_string(i) + " of version " + std::to_string(version) + " ~~~ \xE2\x80\xA6 ";
    out += std::string(40 + (i + static_cast<std::size_t>(version)) % 60, static_cast<char>('a' + (i + static_cast<std::size_t>(chat)) % 26));
    out += '\n';
  }
  // The store trims white space at a message's ends, so the content carries none there.
  out.pop_back();
  return out;
}

// The version a content claims to be, read from its header line.
inline std::optional<int> crash_content_version(const std::string& content) {
  int version = 0, chat = 0;
  if (std::sscanf(content.c_str(), "version %d of chat %d", &version, &chat) != 2) return std::nullopt;
  return version;
}

}  // namespace quorvel::test
