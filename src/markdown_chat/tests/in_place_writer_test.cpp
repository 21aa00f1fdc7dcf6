// Another program saving a chat's transcript in place (truncate, then write again, as some
// editors and file-sync clients do) while the store takes sends for the same chat. Afterwards
// every acknowledged message and every note the other program wrote is in the transcript or in
// a copy kept beside it, and each kept copy was reported.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

// Saves `text` into `path` in place in three pieces, letting other threads run between them.
void save_in_place(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  const std::size_t third = text.size() / 3;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(third + 1, text.size() - at);
    if (::write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) break;
    at += n;
    sched_yield();
  }
  ::close(fd);
}

std::string all_kept_text(const fs::path& folder) {
  std::string all;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("conversation.kept-")) all += read_file(e.path());
  return all;
}

TEST_F(StoreTest, AnInPlaceWriterRacingSendsLosesNoMessageAndNoNote) {
  use_root();
  ctx.now_ms = nullptr;  // kept copies are named by the real time
  ctx.transcripts = std::make_shared<mc::TranscriptMemory>();
  ctx.settle_sleep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  auto notices = std::make_shared<std::vector<std::string>>();
  ctx.notices = notices;
  const std::string chat = create_chat();
  const fs::path folder = folder_of(chat);
  const fs::path transcript = folder / "conversation.md";
  // A long chat to begin with, so that a cut-short file is easy to catch.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(mc::desktop_add_chat_message(ctx, chat, std::nullopt, "user", "earlier " + std::to_string(i) +
                                                 std::string(200, 'x'), 1741079702120 + i)
                    .ok());

  std::atomic<bool> stop{false};
  std::atomic<int> notes{0};
  std::thread editor([&] {
    while (!stop) {
      std::string text = read_file(transcript);
      if (text.empty()) continue;
      const int n = notes;
      text += "note-" + std::to_string(n) + " from the editor\n";
      save_in_place(transcript, text);
      notes = n + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<mc::ChatMessage> acknowledged;
  std::vector<std::string> refused;
  for (int i = 0; i < 60; ++i) {
    auto added = mc::desktop_add_chat_message(ctx, chat, std::nullopt, "user", "sent " + std::to_string(i),
                                              1741079800000 + i);
    if (added.ok()) {
      acknowledged.push_back(added.value());
    } else {
      refused.push_back(added.error_message());
    }
  }
  stop = true;
  editor.join();
  // The next send notices what the editor's last save wrote over.
  auto last = mc::desktop_add_chat_message(ctx, chat, std::nullopt, "user", "after the editor", 1741079900000);
  ASSERT_TRUE(last.ok()) << last.error_message();
  acknowledged.push_back(last.value());

  // A send is refused only while the file reads as no transcript at all, never with a loss.
  EXPECT_GT(acknowledged.size(), 40u) << (refused.empty() ? "" : refused.front());
  const std::string file = read_file(transcript);
  const std::string kept = all_kept_text(folder);
  auto in_file = mc::parse_conversation_md(file);
  ASSERT_TRUE(in_file.ok()) << in_file.error_message();
  for (int i = 0; i < 200; ++i) {
    const std::string earlier = "earlier " + std::to_string(i) + std::string(200, 'x');
    EXPECT_TRUE(file.find(earlier) != std::string::npos || kept.find(earlier) != std::string::npos) << earlier;
  }
  std::size_t only_kept = 0;
  for (const auto& m : acknowledged) {
    const bool there = file.find(m.id) != std::string::npos && file.find(m.content) != std::string::npos;
    if (!there) ++only_kept;
    EXPECT_TRUE(there || (kept.find(m.id) != std::string::npos && kept.find(m.content) != std::string::npos))
        << m.content;
  }
  for (int n = 0; n < notes; ++n) {
    const std::string note = "note-" + std::to_string(n) + " from the editor\n";
    EXPECT_TRUE(file.find(note) != std::string::npos || kept.find(note) != std::string::npos) << note;
  }
  // Every copy kept was reported, with its name.
  std::size_t copies = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("conversation.kept-")) continue;
    ++copies;
    EXPECT_TRUE(std::any_of(notices->begin(), notices->end(),
                            [&](const std::string& n) { return n.find(name) != std::string::npos; }))
        << name;
  }
  if (only_kept > 0) EXPECT_GT(copies, 0u);
  // The kept copies are not chats of their own.
  auto list = mc::desktop_list_chat_summaries(ctx);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 1u);
}

}  // namespace
}  // namespace quorvel::test
