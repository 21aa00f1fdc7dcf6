// Test helper: rewrites the first message of each given chat over and over with
// numbered versions, reporting one byte on stdout after each completed update.
// Usage: markdown_chat_crash_writer <app-data-dir> <chat-id>...
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crash_content.hpp"
#include "markdown_chat/markdown_chat.hpp"

namespace mc = quorvel::markdown_chat;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  mc::StoreContext ctx;
  ctx.app_data_dir = argv[1];
  const std::vector<std::string> chats(argv + 2, argv + argc);
  for (int version = 1;; ++version) {
    for (std::size_t c = 0; c < chats.size(); ++c) {
      auto messages = mc::desktop_get_chat_messages(ctx, chats[c]);
      if (!messages.ok() || messages->empty()) return 3;
      auto st = mc::desktop_update_chat_message(ctx, chats[c], messages->front().id,
                                                quorvel::test::crash_content(version, static_cast<int>(c)));
      if (!st.ok()) {
        std::fprintf(stderr, "%s\n", st.error_message().c_str());
        return 4;
      }
      if (::write(STDOUT_FILENO, "+", 1) != 1) return 5;
    }
  }
}
