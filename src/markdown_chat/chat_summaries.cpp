// Chat summaries and the chat list.
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "markdown_chat/chat_files.hpp"
#include "markdown_chat/chat_listing.hpp"
#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"
#include "markdown_chat/text_util.hpp"
#include "markdown_chat/transcript_layout.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kPreviewCodePoints = 72;

// The title a folder name asks for, or none when the folder agrees with the chat.
// A folder whose name no slug can produce (a space, an underscore, a non-ASCII letter)
// is satisfied once the title reads as the folder asks, so the repair runs only once.
std::optional<std::string> title_wanted_by_folder(std::string_view folder_name, const ChatSummary& summary) {
  if (!validate_chat_id(summary.id)) return std::nullopt;
  const auto stem = folder_stem_for_chat(std::string(folder_name), summary.id);
  if (!stem) return std::nullopt;
  if (text::ascii_lower(chat_slug(summary.title)) == *stem) return std::nullopt;
  std::string title = title_from_stem(*stem);
  if (title == summary.title) return std::nullopt;
  return title;
}

std::optional<ChatSummary> summary_of(ChatFrontmatter& fm, std::optional<std::string_view> newest_content);
template <typename Head>
std::optional<ChatSummary> summary_of_head(Result<Head> head);

std::optional<ChatSummary> summary_of_text(std::string_view bytes) {
  auto text = transcript_text_from_bytes(bytes);
  if (!text) return std::nullopt;
  return summary_of_head(parse_transcript_head(*text));
}

// Appends up to `want` bytes read at `offset` to `out` (fewer at the end of the file); false
// on a read error.
bool append_read_at(int fd, off_t offset, std::size_t want, std::string& out) {
  const std::size_t before = out.size();
  out.resize(before + want);
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd, out.data() + before + done, want - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(before + done);
  return true;
}

// Buffers for the two ends, kept by each reading thread between chats (most transcripts'
// ends fit in a few KB); one that grew past `kKeptBytes` for a long last message is let go.
struct EndBuffers {
  static constexpr std::size_t kKeptBytes = 64 * 1024;
  std::string start;
  std::string tail;
  void trim() {
    if (start.capacity() > kKeptBytes) std::string().swap(start);
    if (tail.capacity() > kKeptBytes) std::string().swap(tail);
  }
};

constexpr std::size_t kStartBytes = 2048;  // front matters are a few hundred bytes
constexpr std::size_t kTailBytes = 4096;   // the first try at the last message

// The summary a long transcript's two ends give (none when a read fails or its head is not
// one), or nothing when they do not settle it and the whole file must be read.
std::optional<std::optional<ChatSummary>> summary_of_ends(int fd, std::size_t size, EndBuffers& buffers) {
  std::string& start = buffers.start;
  start.clear();
  std::size_t body = std::string_view::npos;
  while (start.size() < size) {
    const std::size_t had = start.size();
    if (!append_read_at(fd, static_cast<off_t>(had), kStartBytes, start) || start.size() == had)
      return std::optional<ChatSummary>();
    const std::size_t close = frontmatter_close_position(start);
    if (close != std::string_view::npos) {
      body = close + (start.compare(close + 4, 1, "\n") == 0 ? 5 : 6);
      break;
    }
  }
  std::string& tail = buffers.tail;
  for (std::size_t tail_bytes = kTailBytes; body != std::string_view::npos && body + tail_bytes < size;
       tail_bytes *= 8) {
    tail.clear();
    if (!append_read_at(fd, static_cast<off_t>(size - tail_bytes), tail_bytes, tail))
      return std::optional<ChatSummary>();
    if (auto head = transcript_head_from_ends(start, tail)) return summary_of_head(std::move(*head));
  }
  return std::nullopt;
}

// The summary of one chat folder's transcript of `size` bytes (as the walk found it). A long
// transcript is read at its two ends only (the front matter, then a tail that grows until it
// holds the last message); a short one, or one whose ends do not settle it, is read whole.
std::optional<ChatSummary> summary_of_transcript(int fd, std::int64_t size_found) {
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(size_found, 0));
  thread_local EndBuffers buffers;
  if (size > kStartBytes + kTailBytes) {
    auto settled = summary_of_ends(fd, size, buffers);
    buffers.trim();
    if (settled) return std::move(*settled);
  } else {
    // One read a byte longer than the file: a short read is the whole file.
    std::string& text = buffers.start;
    text.clear();
    if (!append_read_at(fd, 0, size + 1, text)) return std::nullopt;
    if (text.size() <= size) return summary_of_text(text);
  }
  auto text = read_fd_whole(fd, {});  // a failure only leaves the chat out: its text is not kept
  if (!text.ok()) return std::nullopt;
  return summary_of_text(text.value());
}

std::optional<ChatSummary> summary_of(ChatFrontmatter& fm, std::optional<std::string_view> newest_content) {
  if (fm.chat_id.empty()) return std::nullopt;
  ChatSummary s;
  s.id = std::move(fm.chat_id);
  s.title = std::move(fm.title);
  auto updated = parse_iso_timestamp_ms(fm.updated_at);
  s.updated_at = updated.ok() ? updated.value() : 0;
  if (newest_content) {
    const std::string_view trimmed = utf8::trim_white_space(*newest_content);
    // The first 72 code points, counted no further than that (a reply can be long).
    const std::string_view start = utf8::first_code_points(trimmed, kPreviewCodePoints);
    s.preview.reserve(start.size() + 3);
    s.preview = start;
    if (start.size() < trimmed.size()) s.preview += "\xE2\x80\xA6";
  }
  if (fm.category_path && !fm.category_path->empty()) s.category_path = std::move(fm.category_path);
  s.category_path_manual = fm.category_path_manual.value_or(false);
  if (fm.category_auto_at_user_turns && *fm.category_auto_at_user_turns > 0)
    s.category_auto_at_user_turns = fm.category_auto_at_user_turns;
  s.schedule_hub = fm.schedule_hub.value_or(false);
  return s;
}

template <typename Head>
std::optional<ChatSummary> summary_of_head(Result<Head> head) {
  if (!head.ok()) return std::nullopt;
  return summary_of(head->frontmatter, head->newest_content);
}

}  // namespace

std::optional<ChatSummary> build_chat_summary(std::string_view conversation_md) {
  return summary_of_head(parse_transcript_head(conversation_md));
}

namespace listing {

// The id a chat folder's name carries in full ("new-chat--<id>", or the id alone), in the name's
// letter case; otherwise an id made from the folder's path, the same at every listing.
std::string id_named_by_folder(const fs::path& folder) {
  const std::string name = folder.filename().string();
  constexpr std::size_t kIdLength = 36;
  if (name.size() >= kIdLength) {
    const std::string tail = name.substr(name.size() - kIdLength);
    if (validate_chat_id(tail).ok() && (name.size() == kIdLength || text::ends_with(name, "--" + tail))) return tail;
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const std::string path = folder.string();
  SHA256(reinterpret_cast<const unsigned char*>(path.data()), path.size(), digest);
  unsigned char bytes[16];
  std::memcpy(bytes, digest, sizeof bytes);
  return store::uuid_v4_text(bytes);
}

// Why a transcript that opens gives no summary, in the reader's words.
std::string reason_not_listed(int fd, const fs::path& transcript) {
  auto text = read_fd_whole(fd, transcript);
  if (!text.ok()) return text.error_message();
  if (!utf8::is_valid(text.value())) return "conversation.md is not UTF-8 text";
  auto conv = parse_conversation_md(text.value());
  if (!conv.ok()) return "conversation.md cannot be read: " + conv.error_message();
  if (conv->frontmatter.chat_id.empty()) return "conversation.md has no chatId";
  return "conversation.md cannot be read";
}

// The title a rename cut short was about to write: a transcript staged beside conversation.md
// (a temporary file of the store's) that carries the chat's id and a title whose slug is the
// folder's new name. Its words win over the ones rebuilt from the folder name, which lose every
// letter outside ASCII and all punctuation.
std::optional<std::string> title_of_interrupted_rename(const fs::path& folder, std::string_view chat_id) {
  const auto stem = folder_stem_for_chat(folder.filename().string(), chat_id);
  if (!stem) return std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "conversation.md" || name.find("conversation") == std::string::npos ||
        name.find("tmp") == std::string::npos || !it->is_regular_file(ec))
      continue;
    auto text = read_whole_file(it->path());
    if (!text.ok()) continue;
    const std::string_view staged = text.value();
    if (!staged.starts_with("---\n")) continue;
    const std::size_t close = frontmatter_close_position(staged);
    if (close == std::string_view::npos) continue;
    auto fm = parse_chat_frontmatter_yaml(staged.substr(4, close - 4 + 1));
    if (!fm.ok() || !text::ascii_iequals(fm->chat_id, chat_id)) continue;
    if (text::ascii_lower(chat_slug(fm->title)) == *stem) return fm->title;
  }
  return std::nullopt;
}

std::shared_ptr<ListedChat> listed_of(int fd, const fs::path& parent, std::string_view name, std::int64_t size) {
  auto summary = summary_of_transcript(fd, size);
  auto item = std::make_shared<ListedChat>();
  item->folder = parent / name;
  if (!summary) {
    // Listed all the same, so it does not vanish without a word and can be removed.
    item->summary.id = id_named_by_folder(item->folder);
    item->summary.title = path_to_text(item->folder.filename()) + " (cannot be read)";
    item->summary.problem = reason_not_listed(fd, item->folder / "conversation.md");
    struct stat st {};
    if (::fstat(fd, &st) == 0)
      item->summary.updated_at = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return item;
  }
  item->wanted_title = title_wanted_by_folder(name, *summary);
  item->summary = std::move(*summary);
  return item;
}

// A chat folder whose transcript this process cannot open stays in the list, so it does not
// vanish without a word: its title names the folder and says that it cannot be read, its
// preview is the system's text with the file's path, and it sorts by the file's time.
std::shared_ptr<ListedChat> unreadable_listed_of(const fs::path& parent, std::string_view name) {
  const fs::path folder = parent / name;
  const fs::path transcript = folder / "conversation.md";
  const int fd = ::open(transcript.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);  // readable again: whatever stood in the way is gone; the next listing reads it
    return nullptr;
  }
  const int err = errno;
  if (err == EMFILE || err == ENFILE || err == ENOENT) return nullptr;
  auto item = std::make_shared<ListedChat>();
  item->folder = folder;
  item->summary.id = id_named_by_folder(folder);
  item->summary.title = path_to_text(folder.filename()) + " (cannot be read)";
  item->summary.preview = path_to_text(os_error_text(transcript, err));
  item->summary.problem = item->summary.preview;
  struct stat st {};
  if (::stat(transcript.c_str(), &st) == 0)
    item->summary.updated_at = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return item;
}

void repair_titles_from_folders(const StoreContext& ctx, const ListedChats& listed) {
  const std::int64_t now = store::now_ms(ctx);
  for (const auto& item : listed) {
    if (!item->wanted_title) continue;
    // The folder was renamed outside the application, or a rename was cut short after the folder
    // took its new name: its name now names the chat, in the words the transcript staged for the
    // rename when one is there. Written under the chat's lock like every change; a folder that
    // moved meanwhile keeps its title.
    auto locked = store::LockedChatFolder::lock(item->folder, ctx, std::chrono::milliseconds(0));
    if (!locked.ok() || !locked.value()) continue;
    store::ChatForChange chat{{}, std::move(*locked.value()), item->summary.id, std::nullopt};
    auto conv = chat.take_conversation(ctx);
    if (!conv.ok()) continue;
    const std::string title = title_of_interrupted_rename(item->folder, item->summary.id).value_or(*item->wanted_title);
    conv->frontmatter.title = title;
    conv->frontmatter.updated_at = format_iso_timestamp_ms(now);
    if (chat.write(ctx, conv.value()).ok()) {
      item->summary.title = title;
      auto back = parse_iso_timestamp_ms(conv->frontmatter.updated_at);
      item->summary.updated_at = back.ok() ? back.value() : 0;
    }
  }
}

void mark_folders(ListedChats& listed, const fs::path& chats_dir) {
  std::map<std::string, int, std::less<>> count_by_id;
  for (const auto& item : listed) ++count_by_id[text::ascii_lower(item->summary.id)];
  for (const auto& item : listed) {
    if (!item->summary.problem && count_by_id[text::ascii_lower(item->summary.id)] < 2) continue;
    item->summary.folder_key = path_to_text(item->folder.lexically_relative(chats_dir).generic_string());
  }
}

void sort_newest_first(ListedChats& listed) {
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    if (a->summary.updated_at != b->summary.updated_at) return a->summary.updated_at > b->summary.updated_at;
    return a->walk_index < b->walk_index;
  });
}

Result<std::vector<ChatSummary>> list_every_chat(const StoreContext& ctx, const fs::path& chats) {
  // The walk finishes before any repair is written, so a failing walk changes nothing.
  // Transcripts are read several at once and listed in the walk's order.
  ListedChats listed;
  auto walked = read_chat_folders_in_parallel(chats, [&](const fs::path& parent, std::string_view name, int fd,
                                                         std::int64_t size) {
    FoundChatFolder found;
    if (auto item = fd < 0 ? unreadable_listed_of(parent, name) : listed_of(fd, parent, name, size))
      found = [&listed, item = std::move(item)]() mutable {
        item->walk_index = listed.size();
        listed.push_back(std::move(item));
      };
    return found;
  });
  if (!walked.ok()) return walked.error();
  repair_titles_from_folders(ctx, listed);
  mark_folders(listed, chats);
  sort_newest_first(listed);
  std::vector<ChatSummary> out;
  out.reserve(listed.size());
  for (auto& item : listed) out.push_back(std::move(item->summary));
  return out;
}

}  // namespace listing

Result<std::vector<ChatSummary>> desktop_list_chat_summaries(const StoreContext& ctx) {
  auto root = desktop_get_chat_root(ctx);
  if (!root.ok()) return root.error();
  if (!root.value()) return std::vector<ChatSummary>{};
  return listing::list_every_chat(ctx, resolve_chats_dir(*root.value()));
}

Json chat_message_to_json(const ChatMessage& m) {
  return Json{{"id", m.id}, {"role", m.role}, {"content", m.content}, {"timestamp", m.timestamp}};
}

Json chat_messages_to_json(const std::vector<ChatMessage>& messages) {
  Json out = Json::array();
  for (const auto& m : messages) out.push_back(chat_message_to_json(m));
  return out;
}

Json chat_summary_to_json(const ChatSummary& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["title"] = s.title;
  out["updatedAt"] = s.updated_at;
  out["preview"] = s.preview;
  out["expiresAt"] = s.expires_at ? Json(*s.expires_at) : Json(nullptr);
  if (s.category_path && !s.category_path->empty()) out["categoryPath"] = *s.category_path;
  if (s.category_path_manual) out["categoryPathManual"] = true;
  if (s.category_auto_at_user_turns && *s.category_auto_at_user_turns > 0)
    out["categoryAutoAtUserTurns"] = *s.category_auto_at_user_turns;
  if (s.schedule_hub) out["scheduleHub"] = true;
  if (s.folder_key) out["folderKey"] = *s.folder_key;
  if (s.problem) out["problem"] = *s.problem;
  return out;
}

Json chat_summaries_to_json(const std::vector<ChatSummary>& summaries) {
  Json out = Json::array();
  for (const auto& s : summaries) out.push_back(chat_summary_to_json(s));
  return out;
}

}  // namespace quorvel::markdown_chat
