// A store over a fresh temporary folder with a fixed clock, numbered ids and a fake home.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "markdown_chat/markdown_chat.hpp"
#include "temp_dir.hpp"

namespace quorvel::test {

namespace mc = quorvel::markdown_chat;
namespace fs = std::filesystem;

// Surrounds the store with things a test controls: the context's callbacks read the fixture's
// members at each call, so assigning `clock` or `home` takes effect at once. A test usually calls
// use_root, then create_chat; folder_of and conversation_of look only under the default name
// "root". Helpers that fail record it and return an empty value, and the test goes on. Reading a
// file that cannot be opened gives empty text.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class StoreTest : public testing::Test {
 protected:
  StoreTest() {
    ctx.app_data_dir = dir.path() / "appdata";
    ctx.now_ms = [this] { return clock; };
    ctx.new_uuid = [this] {
      // 36 characters and the closing null. The counter is padded to twelve digits, so the first
      // id ends in 000000000001.
      char id[37];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++uuid_counter);
      return std::string(id);
    };
    ctx.home_dir = [this] { return home; };
    ctx.settle_sleep = [](int) {};  // a file being written is read again at once
  }

  // Configures dir/"root" as the chat data root and returns its canonical path.
  fs::path use_root(const std::string& name = "root") {
    fs::create_directories(dir.path() / name);
    auto st = mc::desktop_set_chat_root(ctx, (dir.path() / name).string(), std::nullopt);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return fs::canonical(dir.path() / name);
  }

  std::string create_chat(const std::optional<std::string>& id = std::nullopt) {
    auto s = mc::desktop_create_chat(ctx, id);
    EXPECT_TRUE(s.ok()) << s.error_message();
    return s.ok() ? s->id : "";
  }

  fs::path folder_of(const std::string& id) {
    auto f = mc::find_chat_folder(mc::resolve_chats_dir(fs::canonical(dir.path() / "root")), id);
    EXPECT_TRUE(f.ok() && f.value()) << id;
    return f.ok() && f.value() ? *f.value() : fs::path();
  }

  mc::Conversation conversation_of(const std::string& id) {
    auto conv = mc::parse_conversation_md(read_file(folder_of(id) / "conversation.md"));
    EXPECT_TRUE(conv.ok()) << conv.error_message();
    return conv.ok() ? conv.value() : mc::Conversation{};
  }

  // Must stay above `home`, whose initial value uses it: members are initialised in the order they
  // are declared.
  TempDir dir;
  std::int64_t clock = 1741079702120;  // 2025-03-04T09:15:02.120Z
  int uuid_counter = 0;
  std::optional<std::string> home = (dir.path() / "home").string();
  mc::StoreContext ctx;
};

}  // namespace quorvel::test
