// The chat list read in pages: gathered by the offset rule, the pages make the whole listing,
// and a first page that turns out wrong is mended by the next page's offset.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "store_fixture.hpp"

namespace quorvel::test {
namespace {

constexpr std::int64_t kHourMs = 3600000;
constexpr std::int64_t kBaseMs = 1735689600000;  // 2025-01-01T00:00:00Z, before the fixture's clock

std::string id_of(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "%08d-6a4d-4f7e-9b2a-5c8d1e0f7a6b", i);
  return id;
}

// A chat in a folder named by its bare id (no title repair), its transcript's time `updated_ms`
// and its file's change time `file_ms`.
void write_chat(const fs::path& folder, const std::string& id, std::int64_t updated_ms, std::int64_t file_ms) {
  mc::ChatFrontmatter fm;
  fm.chat_id = id;
  fm.title = "Chat " + id.substr(0, 8);
  fm.created_at = "2024-01-01T00:00:00.000Z";
  fm.updated_at = mc::format_iso_timestamp_ms(updated_ms);
  write_file(folder / "conversation.md",
             mc::render_conversation_md(fm, {{"0c5e7a92-1d3b-4c8f-a6e2-9b7d4f1c3e58", "user", "hello " + id, 1}}));
  const timespec times[2] = {{file_ms / 1000, (file_ms % 1000) * 1000000}, {file_ms / 1000, (file_ms % 1000) * 1000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "conversation.md").c_str(), times, 0), 0);
}

struct Gathered {
  std::vector<std::string> first_page;
  std::vector<std::string> ids;
  std::vector<std::size_t> offsets;  // of every page after the first
  std::string error;
};

// Reads every page as a window does: what stands before a page's offset is kept, the rest replaced.
Gathered gather(const mc::StoreContext& ctx, mc::ChatListings& listings, std::int32_t limit,
                const std::function<void()>& after_first = {}) {
  Gathered out;
  auto page = mc::desktop_list_chat_summary_page(ctx, listings, std::nullopt, limit);
  for (bool first = true;; first = false) {
    if (!page.ok()) {
      out.error = page.error_message();
      return out;
    }
    if (!first) out.offsets.push_back(page->offset);
    out.ids.resize(std::min(out.ids.size(), page->offset));
    for (const auto& s : page->summaries) out.ids.push_back(s.id);
    if (first) {
      out.first_page = out.ids;
      if (after_first) after_first();
    }
    if (!page->next) return out;
    page = mc::desktop_list_chat_summary_page(ctx, listings, page->next, limit);
  }
}

class SummaryPagesTest : public StoreTest {
 protected:
  std::vector<std::string> whole_listing() {
    std::vector<std::string> ids;
    const auto list = mc::desktop_list_chat_summaries(ctx);
    for (const auto& s : list.value()) ids.push_back(s.id);
    return ids;
  }

  // `count` chats an hour apart, in three category folders, each file changed when its chat was.
  fs::path fill(int count) {
    const fs::path chats = use_root() / "chats";
    for (int i = 0; i < count; ++i) {
      const fs::path parent = i % 4 == 0 ? chats : chats / ("folder-" + std::to_string(i % 3));
      write_chat(parent / id_of(i), id_of(i), kBaseMs + i * kHourMs, kBaseMs + i * kHourMs + 5);
    }
    return chats;
  }
};

}  // namespace

TEST_F(SummaryPagesTest, PagesMakeTheWholeListingNewestFirst) {
  struct Case {
    const char* name;
    int chats;
    std::int32_t limit;
  };
  const Case cases[] = {
      {"many chats, the first page found by file times", 300, 20},
      {"few chats, read whole at once", 50, 20},
      {"fewer chats than a page", 7, 20},
      {"limit below one counts as one", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mc::ChatListings listings;
    fs::remove_all(dir.path() / "root");
    fill(c.chats);
    const Gathered got = gather(ctx, listings, c.limit);
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.ids, whole_listing());
    EXPECT_EQ(got.first_page.size(), std::min<std::size_t>(c.chats, std::max(c.limit, 1)));
    std::size_t expected_offset = got.first_page.size();
    for (const std::size_t offset : got.offsets) {
      EXPECT_EQ(offset, expected_offset);
      expected_offset += std::max(c.limit, 1);
    }
  }
}

// The first page is found from the front matters' times alone, whatever the files' change times
// say. The next page mends the list from where it parts from the first page: a renamed folder
// among the older chats (its new title is written when the whole list is read) and changes made
// between the pages.
TEST_F(SummaryPagesTest, TheNextPageMendsAFirstPageThatTurnedOutWrong) {
  const std::string late = "1a7e0000-6a4d-4f7e-9b2a-5c8d1e0f7a6b";
  struct Case {
    const char* name;
    std::function<void(const fs::path& chats)> before;     // before the first page
    std::function<void(const mc::StoreContext&)> between;  // after it
    std::size_t mended_from;
    std::string first;   // the first page's newest chat
    std::string newest;  // the whole list's
  };
  const Case cases[] = {
      {"nothing changes", {}, {}, 20, id_of(299), id_of(299)},
      {"a transcript newer than its file",
       [&](const fs::path& chats) { write_chat(chats / late, late, kBaseMs + 1000 * kHourMs, kBaseMs); }, {}, 20,
       late, late},
      {"an older chat's folder renamed outside the application",
       [](const fs::path& chats) { fs::rename(chats / "folder-0" / id_of(3), chats / "folder-0" / "rome-2025--00000003"); },
       {}, 0, id_of(299), id_of(3)},
      {"an older chat renamed between the pages", {},
       [](const mc::StoreContext& c) { ASSERT_TRUE(mc::desktop_touch_chat_meta(c, id_of(3), "Renamed").ok()); }, 0,
       id_of(299), id_of(3)},
      {"the fifth newest chat deleted between the pages", {},
       [](const mc::StoreContext& c) { ASSERT_TRUE(mc::desktop_delete_chat(c, id_of(295)).ok()); }, 4, id_of(299),
       id_of(299)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mc::ChatListings listings;
    fs::remove_all(dir.path() / "root");
    const fs::path chats = fill(300);
    if (c.before) c.before(chats);
    const Gathered got = gather(ctx, listings, 20, [&] {
      if (c.between) c.between(ctx);
    });
    ASSERT_EQ(got.error, "");
    ASSERT_FALSE(got.offsets.empty());
    EXPECT_EQ(got.offsets[0], c.mended_from);
    EXPECT_EQ(got.first_page[0], c.first);
    const auto whole = whole_listing();
    EXPECT_EQ(got.ids, whole);
    EXPECT_EQ(whole[0], c.newest);
  }
}

TEST_F(SummaryPagesTest, CursorsAndRootsThatListNothingOrFail) {
  mc::ChatListings listings;
  auto none = mc::desktop_list_chat_summary_page(ctx, listings, std::nullopt, 10);
  ASSERT_TRUE(none.ok()) << none.error_message();
  EXPECT_TRUE(none->summaries.empty());
  EXPECT_FALSE(none->next);
  EXPECT_EQ(mc::chat_summary_page_to_json(*none).dump(), R"({"summaries":[],"offset":0,"next":null})");

  fill(300);
  for (const char* cursor : {"", "abc", "token:", ":5", "token:1x", "token:-1"}) {
    EXPECT_EQ(mc::desktop_list_chat_summary_page(ctx, listings, std::string(cursor), 10).error_message(),
              "invalid listing cursor")
        << cursor;
  }
  EXPECT_EQ(mc::desktop_list_chat_summary_page(ctx, listings, std::string("unknown:10"), 10).error_message(),
            "chat listing expired");

  // A listing is let go after its last page.
  auto first = mc::desktop_list_chat_summary_page(ctx, listings, std::nullopt, 100);
  ASSERT_TRUE(first.ok() && first->next);
  auto rest = mc::desktop_list_chat_summary_page(ctx, listings, first->next, 1000);
  ASSERT_TRUE(rest.ok());
  EXPECT_FALSE(rest->next);
  EXPECT_EQ(rest->summaries.size(), 200u);
  EXPECT_EQ(mc::desktop_list_chat_summary_page(ctx, listings, first->next, 1000).error_message(),
            "chat listing expired");

  write_file(ctx.app_data_dir / "chat_storage.json", "{}");
  EXPECT_EQ(mc::desktop_list_chat_summary_page(ctx, listings, std::nullopt, 10).error_message(),
            "missing field `chatDataRoot`");
}

}  // namespace quorvel::test
