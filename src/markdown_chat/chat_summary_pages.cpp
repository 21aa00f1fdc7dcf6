// The chat list in pages: the newest chats first, found from the front matters alone, then the
// whole list in pages from where the first one ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

#include "markdown_chat/chat_listing.hpp"
#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;

// What one cursor token stands for between requests. `first_page` is kept as it was handed out, so
// a whole list built later can be compared with it; `whole` stays empty until a request needs it.
// `answering` guards `whole`, while the table of listings has its own lock, `mutex_`.
struct ChatListings::Listing {
  std::mutex answering;  // one page of a listing at a time
  std::vector<ChatSummary> first_page;
  std::optional<std::vector<ChatSummary>> whole;
};

void ChatListings::open(std::string token, std::vector<ChatSummary> first_page,
                        std::optional<std::vector<ChatSummary>> whole) {
  auto listing = std::make_shared<Listing>();
  listing->first_page = std::move(first_page);
  listing->whole = std::move(whole);
  const std::lock_guard lock(mutex_);
  // New listings go in at the back, so the front one is the oldest. Its token then no longer
  // resolves, but a request already holding the listing can finish.
  if (open_.size() >= kKept) open_.erase(open_.begin());
  open_.emplace_back(std::move(token), std::move(listing));
}

// Hands out shared ownership, so the listing, with the mutex its holder may have locked, outlives
// a `close` or an eviction on another thread. `mutex_` is released on return, before the caller
// waits on `answering`.
std::shared_ptr<ChatListings::Listing> ChatListings::find(std::string_view token) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [key, listing] : open_) {
    if (key == token) return listing;
  }
  return nullptr;
}

void ChatListings::close(std::string_view token) {
  const std::lock_guard lock(mutex_);
  std::erase_if(open_, [&](const auto& entry) { return entry.first == token; });
}

// The first bytes of a transcript read for its time: front matters are a few hundred bytes.
constexpr std::size_t kTimeBytes = 2048;

// Gives the time the full summary would carry, from one read at offset 0 that leaves the
// descriptor's position alone. None means these bytes do not settle it, as with an empty file, a
// read error or a front matter that does not close within them; the caller must then assume the
// chat could be the newest.
std::optional<std::int64_t> listing::updated_at_from_start(int fd) {
  char bytes[kTimeBytes];
  ssize_t n;
  do {
    n = ::pread(fd, bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  std::string_view start(bytes, static_cast<std::size_t>(n));
  // A carriage return anywhere in these bytes, even after the front matter, leaves the time
  // unknown: the searches below match bare LF only.
  if (start.find('\r') != std::string_view::npos) return std::nullopt;
  while (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  if (!start.starts_with("---\n")) return std::nullopt;
  const std::size_t close = start.substr(4).find("\n---\n");
  if (close == std::string_view::npos) return std::nullopt;
  // `close` counts from after the opening "---\n", and the extra byte keeps the last line's
  // newline: for "---\na: 1\n---\n" it is 4, and the five bytes "a: 1\n" are parsed.
  auto fm = parse_chat_frontmatter_yaml(start.substr(4, close + 1));
  if (!fm.ok()) return std::nullopt;
  auto updated = parse_iso_timestamp_ms(fm->updated_at);
  // An unreadable timestamp counts as 0, as it does in `summary_of`, so such a chat sorts last
  // here too.
  return updated.ok() ? updated.value() : 0;
}

namespace {

constexpr std::int32_t kDefaultLimit = 100;
constexpr std::int32_t kMaxLimit = 5000;
constexpr const char* kInvalidCursor = "invalid listing cursor";
constexpr const char* kExpired = "chat listing expired";

// A chat folder found by the walk, not read yet.
struct Unread {
  fs::path parent;
  std::string name;
  std::int64_t newest_possible_ms = 0;  // its transcript's time, or the largest value when unknown
  // Place in the walk, which breaks ties between equal times.
  std::size_t walk_index = 0;
};

struct Walked {
  std::vector<Unread> unread;
  listing::ListedChats known;  // chat folders whose transcript could not be opened
};

Result<Walked> walk_without_reading(const fs::path& chats) {
  Walked out;
  std::size_t count = 0;
  // The reader runs on several threads at once, so it touches only its own entry. The functions it
  // returns run afterwards, one by one in walk order on the calling thread, which is why `out` and
  // `count` need no lock. `count` spans both lists, keeping ties in the same order as the whole
  // listing.
  auto walked = read_chat_folders_in_parallel(chats, [&](const fs::path& parent, std::string_view name, int fd,
                                                         std::int64_t) {
    FoundChatFolder found;
    if (fd < 0) {
      if (auto item = listing::unreadable_listed_of(parent, name))
        found = [&, item = std::move(item)]() mutable {
          item->walk_index = count++;
          out.known.push_back(std::move(item));
        };
      return found;
    }
    const std::int64_t newest_possible =
        listing::updated_at_from_start(fd).value_or(std::numeric_limits<std::int64_t>::max());
    found = [&, unread = Unread{parent, std::string(name), newest_possible, 0}]() mutable {
      unread.walk_index = count++;
      out.unread.push_back(std::move(unread));
    };
    return found;
  });
  if (!walked.ok()) return walked.error();
  return out;
}

// Opens the transcript again, since the walk closed its descriptor. A folder that has vanished or
// cannot be examined adds nothing, so `known` can grow by less than the number of chats read.
void read_into(const Unread& chat, listing::ListedChats& known) {
  const fs::path folder = chat.parent / chat.name;
  const int fd = ::open((folder / "conversation.md").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  std::shared_ptr<listing::ListedChat> item;
  if (fd < 0) {
    item = listing::unreadable_listed_of(chat.parent, chat.name);
  } else {
    struct stat st {};
    if (::fstat(fd, &st) == 0) item = listing::listed_of(fd, chat.parent, chat.name, st.st_size);
    ::close(fd);
  }
  if (!item) return;
  item->walk_index = chat.walk_index;
  known.push_back(std::move(item));
}

// The newest `limit` chats, reading transcripts newest file first until they are settled, or
// none when settling them would read most of the folder (the whole listing reads faster).
std::optional<std::vector<ChatSummary>> newest_without_reading_all(const StoreContext& ctx, const fs::path& chats,
                                                                   Walked walked, std::size_t limit) {
  auto& unread = walked.unread;
  auto& known = walked.known;
  if (unread.size() <= 4 * limit) return std::nullopt;
  std::stable_sort(unread.begin(), unread.end(),
                   [](const Unread& a, const Unread& b) { return a.newest_possible_ms > b.newest_possible_ms; });
  // With a limit of 100 and 1000 unread chats this is 464. Batches of 100, 200 and 400 bring
  // `next` to 100, 300 and 700, so giving up comes after the third batch if that has not settled
  // the page. With 464 chats or fewer, all may be read.
  const std::size_t give_up = std::min(unread.size(), 4 * limit + 64);
  std::size_t next = 0;
  for (std::size_t batch = limit; next < unread.size(); batch *= 2) {
    if (next >= give_up) return std::nullopt;
    const std::size_t first_new = known.size();
    for (const std::size_t end = std::min(next + batch, unread.size()); next < end; ++next) read_into(unread[next], known);
    // Repairs must precede the count below, because a repaired chat takes the current time. Only
    // the new items are passed: `wanted_title` stays set after a repair, so passing older ones
    // would write them again. The temporary list shares its items with `known`, which therefore
    // sees the changes.
    listing::repair_titles_from_folders(ctx, {known.begin() + static_cast<std::ptrdiff_t>(first_new), known.end()});
    // The order is descending, so the next unread chat bounds all the rest. While one of unknown
    // time remains, the bound is the largest value and nothing counts as settled.
    const std::int64_t bound = next < unread.size() ? unread[next].newest_possible_ms
                                                    : std::numeric_limits<std::int64_t>::min();
    // Strictly newer, because a chat equal to the bound could tie with an unread one that the walk
    // met earlier.
    const auto settled = std::count_if(known.begin(), known.end(),
                                       [&](const auto& item) { return item->summary.updated_at > bound; });
    if (static_cast<std::size_t>(settled) >= limit) break;
  }
  listing::mark_folders(known, chats);
  listing::sort_newest_first(known);
  std::vector<ChatSummary> page;
  for (std::size_t i = 0; i < std::min(limit, known.size()); ++i) page.push_back(std::move(known[i]->summary));
  return page;
}

std::string cursor_of(std::string_view token, std::size_t offset) {
  return std::string(token) + ":" + std::to_string(offset);
}

ChatSummaryPage page_of(const std::vector<ChatSummary>& whole, std::size_t offset, std::size_t limit,
                        std::string_view token) {
  ChatSummaryPage page;
  // An offset past the end gives an empty page with no cursor. For 250 chats, offset 200 and limit
  // 100, the page holds 200 to 249 and is the last.
  page.offset = std::min(offset, whole.size());
  const std::size_t end = std::min(whole.size(), page.offset + limit);
  page.summaries.assign(whole.begin() + static_cast<std::ptrdiff_t>(page.offset),
                        whole.begin() + static_cast<std::ptrdiff_t>(end));
  if (end < whole.size()) page.next = cursor_of(token, end);
  return page;
}

Result<ChatSummaryPage> first_page(const StoreContext& ctx, ChatListings& listings, const fs::path& chats,
                                   std::size_t limit) {
  auto walked = walk_without_reading(chats);
  if (!walked.ok()) return walked.error();
  std::optional<std::vector<ChatSummary>> whole;
  auto newest = newest_without_reading_all(ctx, chats, std::move(walked.value()), limit);
  if (!newest) {
    auto every = listing::list_every_chat(ctx, chats);
    if (!every.ok()) return every.error();
    whole = std::move(every.value());
    if (whole->size() <= limit) return ChatSummaryPage{std::move(*whole), 0, std::nullopt};
    newest.emplace(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(limit));
  } else if (newest->size() < limit) {
    // The reading loop stops early only with `limit` chats settled, so a shorter result means
    // every folder was read and no further page exists.
    return ChatSummaryPage{std::move(*newest), 0, std::nullopt};
  }
  std::string token = store::new_uuid(ctx);
  // The page copies the summaries and the token before `open` takes both by move, so these two
  // statements cannot trade places.
  ChatSummaryPage page{*newest, 0, cursor_of(token, newest->size())};
  listings.open(std::move(token), std::move(*newest), std::move(whole));
  return page;
}

// `token` is a view into the caller's cursor text, which must outlive this.
struct Cursor {
  std::string_view token;
  std::size_t offset = 0;
};

// Splits at the last colon: "abc:100" gives token "abc" and offset 100. An empty half, a sign,
// trailing characters or a number too large for the offset is refused.
std::optional<Cursor> read_cursor(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  Cursor cursor{text.substr(0, colon)};
  const std::string_view digits = text.substr(colon + 1);
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), cursor.offset);
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return cursor;
}

}  // namespace

Result<ChatSummaryPage> desktop_list_chat_summary_page(const StoreContext& ctx, ChatListings& listings,
                                                       const std::optional<std::string>& cursor_text,
                                                       std::optional<std::int32_t> limit_asked) {
  // Clamping keeps the limit between 1 and 5000, so zero or a negative number becomes 1 before the
  // conversion to unsigned.
  const auto limit = static_cast<std::size_t>(std::clamp(limit_asked.value_or(kDefaultLimit), 1, kMaxLimit));
  std::optional<Cursor> cursor;
  if (cursor_text) {
    cursor = read_cursor(*cursor_text);
    if (!cursor) return make_error(kInvalidCursor);
  }
  auto root = desktop_get_chat_root(ctx);
  if (!root.ok()) return root.error();
  if (!root.value()) return ChatSummaryPage{};
  const fs::path chats = resolve_chats_dir(*root.value());
  if (!cursor) return first_page(ctx, listings, chats, limit);

  auto listing = listings.find(cursor->token);
  if (!listing) return make_error(kExpired);
  // A second request for the same token waits here and then finds `whole` filled instead of
  // listing again. If the listing fails, `whole` stays empty and the token stays open for another
  // try.
  const std::lock_guard answering(listing->answering);
  std::size_t offset = cursor->offset;
  if (!listing->whole) {
    auto every = listing::list_every_chat(ctx, chats);
    if (!every.ok()) return every.error();
    listing->whole = std::move(every.value());
    // The page after the first starts where the whole list parts from the first page.
    const auto& first = listing->first_page;
    // Chats may have changed since the first page. If that was A, B, C and the whole list is now
    // A, D, B, C, they part at 1, so this page starts at D rather than at 3, and `page.offset`
    // reports it. Both ends are passed because the new list may be the shorter one.
    const auto parted = std::mismatch(first.begin(), first.end(), listing->whole->begin(), listing->whole->end());
    offset = std::min(offset, static_cast<std::size_t>(parted.first - first.begin()));
  }
  ChatSummaryPage page = page_of(*listing->whole, offset, limit, cursor->token);
  // The last page ends the listing, so its token expires. The local `listing` still owns the mutex
  // until the guard, declared after it, has unlocked.
  if (!page.next) listings.close(cursor->token);
  return page;
}

Json chat_summary_page_to_json(const ChatSummaryPage& page) {
  Json out = Json::object();
  out["summaries"] = chat_summaries_to_json(page.summaries);
  out["offset"] = page.offset;
  // A null `next` marks the last page.
  out["next"] = page.next ? Json(*page.next) : Json(nullptr);
  return out;
}

}  // namespace quorvel::markdown_chat
