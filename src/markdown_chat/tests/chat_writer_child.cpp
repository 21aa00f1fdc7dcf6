// Test helper: one of several writers of one chat. Adds `count` messages, changes each one
// right after it is acknowledged, and reports each acknowledged id on stdout, one per line.
// Usage: markdown_chat_chat_writer <app-data-dir> <chat-id> <count> <tag> [unlockable]
// "unlockable": locking a chat folder fails as on file systems that cannot lock folders.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "markdown_chat/markdown_chat.hpp"

namespace mc = quorvel::markdown_chat;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  mc::StoreContext ctx;
  ctx.app_data_dir = argv[1];
  ctx.lock_wait = std::chrono::seconds(60);  // the writers take turns; how long a turn takes is not tested here
  if (argc == 6 && std::string(argv[5]) == "unlockable")
    ctx.lock_fault = [](const std::filesystem::path& locked) {
      return std::filesystem::is_directory(locked) ? EOPNOTSUPP : 0;
    };
  ctx.folder_hints = std::make_shared<mc::ChatFolderHints>();
  const std::string chat = argv[2];
  const int count = std::atoi(argv[3]);
  const std::string tag = argv[4];
  for (int i = 0; i < count; ++i) {
    const std::string content = tag + " " + std::to_string(i);
    auto added = mc::desktop_add_chat_message(ctx, chat, std::nullopt, "user", content, 1741079702120 + i);
    if (!added.ok()) {
      std::fprintf(stderr, "add: %s\n", added.error_message().c_str());
      return 4;
    }
    if (auto st = mc::desktop_update_chat_message(ctx, chat, added->id, content + " edited"); !st.ok()) {
      std::fprintf(stderr, "update: %s\n", st.error_message().c_str());
      return 5;
    }
    std::printf("%s\n", added->id.c_str());
    std::fflush(stdout);
  }
  return 0;
}
