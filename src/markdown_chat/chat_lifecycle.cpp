// Creating and deleting chats, reading their messages, message edits and the title.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "markdown_chat/chat_files.hpp"
#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;
using store::lookup_chat;

namespace {

constexpr const char* kChatNotFound = "chat not found";
constexpr const char* kMessageNotFound = "message not found";
constexpr const char* kContentNotUtf8 = "message content is not valid UTF-8";
constexpr const char* kFolderTaken = "cannot rename chat folder: a folder with that name already exists";

// Lookup, lock and read step of the commands that change one chat's messages.
struct OpenChat {
  store::ChatForChange chat;
  Conversation conversation;
};

Result<OpenChat> open_chat_for_change(const StoreContext& ctx, std::string_view chat_id) {
  auto found = store::lock_chat_for_change(ctx, chat_id);
  if (!found.ok()) return found.error();
  if (!found.value()) return make_error(kChatNotFound);
  auto conv = found.value()->take_conversation(ctx);
  if (!conv.ok()) return conv.error();
  return OpenChat{std::move(*found.value()), std::move(conv.value())};
}

void sort_by_timestamp(std::vector<ChatMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const ChatMessage& a, const ChatMessage& b) { return a.timestamp < b.timestamp; });
}

// Folders a new chat needed, created one by one so that a failure can take away exactly those.
class CreatedFolders {
 public:
  // Creates `dir` with every missing parent; the OS's text on failure.
  Status ensure(const fs::path& dir) {
    if (dir.empty() || store::entry_exists(dir)) return {};
    if (auto st = ensure(dir.parent_path()); !st) return st;
    if (::mkdir(dir.c_str(), 0755) != 0) {
      if (errno == EEXIST) return {};
      return make_error(os_error_text(dir, errno));
    }
    made_.push_back(dir);
    return {};
  }
  bool made(const fs::path& dir) const { return std::find(made_.begin(), made_.end(), dir) != made_.end(); }
  // Removes what was created, innermost first (each only while it is empty).
  void undo() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    made_.clear();
  }

 private:
  std::vector<fs::path> made_;
};

// A new chat's files in its locked folder: "scheduled.json" first, "conversation.md" last, so
// the folder is a chat (one the listing shows) only once both are complete.
Status write_new_chat(store::LockedChatFolder& folder, const Conversation& conv) {
  const bool had_schedule = folder.has_file("scheduled.json");
  if (!had_schedule) {
    if (auto st = folder.replace_file("scheduled.json", default_scheduled_state()); !st) return st;
  }
  if (auto st = folder.write_conversation(conv); !st) {
    if (!had_schedule) (void)folder.remove_file("scheduled.json");
    return st;
  }
  return {};
}

// The name a chat folder whose transcript cannot be read takes for `title`: the title's slug,
// then the old name from its last "--" on (the chat's id, or the start of it that lookups by
// folder name use), so the listing still names the chat by it. A folder named by the bare id
// keeps the whole id.
Result<std::string> folder_name_keeping_suffix(std::string_view title, const std::string& old_name) {
  std::string suffix;
  if (validate_chat_id(old_name).ok()) {
    suffix = "--" + old_name;
  } else if (const std::size_t cut = old_name.rfind("--"); cut != std::string::npos && cut > 0) {
    suffix = old_name.substr(cut);
  }
  std::string name = suffix.empty() ? sanitize_folder_name(chat_slug(title)) : chat_slug(title) + suffix;
  if (name.size() > 255) return make_error("conversation folder name too long");
  return name;
}

}  // namespace

Result<ChatSummary> desktop_create_chat(const StoreContext& ctx, const std::optional<std::string>& preferred_chat_id) {
  auto root = store::configured_root(ctx);
  if (!root.ok()) return root.error();
  const fs::path chats = resolve_chats_dir(root.value());

  std::string id;
  if (preferred_chat_id) id = std::string(utf8::trim_white_space(*preferred_chat_id));
  if (!id.empty()) {
    if (auto st = validate_chat_id(id); !st) return st.error();
  } else {
    id = store::new_uuid(ctx);
  }

  auto existing_summary = [&](const fs::path& folder) -> std::optional<Result<ChatSummary>> {
    auto text = store::read_transcript_file(folder / "conversation.md");
    if (!text.ok()) return Result<ChatSummary>(text.error());
    if (auto summary = build_chat_summary(text.value())) return Result<ChatSummary>(*summary);
    return std::nullopt;
  };
  auto existing = find_chat_folder_by_frontmatter_id(chats, id);
  if (!existing.ok()) return existing.error();
  if (existing.value()) {
    if (auto summary = existing_summary(*existing.value())) return std::move(*summary);
  }

  const std::int64_t now = store::now_ms(ctx);
  Conversation conv;
  conv.frontmatter.chat_id = id;
  conv.frontmatter.title = "New chat";
  conv.frontmatter.created_at = conv.frontmatter.updated_at = format_iso_timestamp_ms(now);

  auto name = chat_folder_name("New chat", id, chats, std::nullopt);
  if (!name.ok()) return name.error();
  const fs::path folder = chats / name.value();
  // A failed create takes away every folder it made, so nothing half-made is left or listed.
  CreatedFolders created;
  for (int attempt = 0; attempt < store::kLockAttempts; ++attempt) {
    if (auto st = created.ensure(folder); !st) {
      created.undo();
      return st.error();
    }
    auto locked = store::LockedChatFolder::lock(folder, ctx);
    if (!locked.ok()) {
      created.undo();
      return locked.error();
    }
    if (!locked.value()) continue;  // another writer took the folder away meanwhile
    auto& held = *locked.value();
    if (held.has_file("conversation.md")) {
      // Another writer created this chat first, or the folder holds a transcript that cannot be
      // read (a hand edit, say); that one is never overwritten.
      if (auto summary = existing_summary(folder)) return std::move(*summary);
      return make_error("a conversation folder for that chat id already exists");
    }
    if (auto st = write_new_chat(held, conv); !st) {
      if (created.made(folder)) (void)held.remove_folder();
      created.undo();
      return st.error();
    }
    ChatSummary summary;
    summary.id = id;
    summary.title = "New chat";
    summary.updated_at = now;
    return summary;
  }
  return make_error(store::kFolderKeptMoving);
}

Status desktop_delete_chat(const StoreContext& ctx, std::string_view chat_id,
                           const std::optional<std::string>& folder_key) {
  const std::string_view id = utf8::trim_white_space(chat_id);
  if (id.empty()) return make_error("missing chat id");
  if (folder_key) {
    auto named = store::lock_chat_folder_by_key(ctx, id, *folder_key);
    if (!named.ok()) return named.error();
    return named->folder.remove_folder();
  }
  bool vanished = false;
  auto found = store::lock_chat_for_change(ctx, id, &vanished);
  if (!found.ok()) return found.error();
  if (!found.value()) {
    // Deleted by another writer while this one waited: gone, as asked.
    if (vanished) return {};
    return make_error("could not find a conversation folder for that chat id");
  }
  return found.value()->folder.remove_folder();
}

Result<std::vector<ChatMessage>> desktop_get_chat_messages(const StoreContext& ctx, std::string_view chat_id) {
  auto found = lookup_chat(ctx, chat_id);
  if (!found.ok()) return found.error();
  if (!found->folder) return std::vector<ChatMessage>{};
  auto conv = store::take_conversation(found.value());
  if (!conv.ok()) return conv.error();
  return std::move(conv->messages);
}

Result<ChatMessage> desktop_add_chat_message(const StoreContext& ctx, std::string_view chat_id,
                                             const std::optional<std::string>& id, std::string_view role,
                                             std::string_view content, std::int64_t timestamp) {
  // Only what the transcript reader reads back is stored; anything else would be
  // reported as saved and then vanish at the next rewrite.
  if (!is_transcript_role(role)) return make_error("invalid message role");
  if (id && !is_transcript_message_id(*id)) return make_error("invalid message id");
  if (!utf8::is_valid(content)) return make_error(kContentNotUtf8);
  if (timestamp < kMinTranscriptTimestampMs || timestamp > kMaxTranscriptTimestampMs)
    return make_error("message timestamp out of range");

  auto chat = open_chat_for_change(ctx, chat_id);
  if (!chat.ok()) return chat.error();
  auto& conv = chat->conversation;
  ChatMessage message{id ? *id : store::new_uuid(ctx), std::string(role), std::string(content), timestamp};
  // One id, one message: the same message sent again (a retry whose answer was lost) is already
  // stored; a different one under a taken id is refused rather than stored twice.
  for (const auto& held : conv.messages) {
    if (held.id != message.id) continue;
    if (held == message) return message;
    return make_error("a message with that id already exists");
  }
  conv.messages.push_back(message);
  sort_by_timestamp(conv.messages);
  auto previous = parse_iso_timestamp_ms(conv.frontmatter.updated_at);
  conv.frontmatter.updated_at = format_iso_timestamp_ms(std::max(timestamp, previous.ok() ? previous.value() : 0));
  if (auto st = chat->chat.write(ctx, conv); !st) return st.error();
  return message;
}

Status desktop_update_chat_message(const StoreContext& ctx, std::string_view chat_id, std::string_view message_id,
                                   std::string_view content) {
  if (!utf8::is_valid(content)) return make_error(kContentNotUtf8);
  auto chat = open_chat_for_change(ctx, chat_id);
  if (!chat.ok()) return chat.error();
  auto& conv = chat->conversation;
  bool matched = false;
  for (auto& m : conv.messages) {
    if (m.id == message_id) {
      m.content = std::string(content);
      matched = true;
    }
  }
  if (!matched) return make_error(kMessageNotFound);
  conv.frontmatter.updated_at = format_iso_timestamp_ms(store::now_ms(ctx));
  return chat->chat.write(ctx, conv);
}

Status desktop_delete_message_range(const StoreContext& ctx, std::string_view chat_id,
                                    std::string_view from_message_id, std::string_view to_message_id) {
  auto chat = open_chat_for_change(ctx, chat_id);
  if (!chat.ok()) return chat.error();
  auto& conv = chat->conversation;
  const auto from = find_message_index(conv.messages, from_message_id);
  const auto to = find_message_index(conv.messages, to_message_id);
  if (!from || !to) return make_error(kMessageNotFound);
  if (*to < *from) return make_error("invalid delete range");
  conv.messages.erase(conv.messages.begin() + static_cast<std::ptrdiff_t>(*from),
                      conv.messages.begin() + static_cast<std::ptrdiff_t>(*to) + 1);
  conv.frontmatter.updated_at = format_iso_timestamp_ms(store::now_ms(ctx));
  return chat->chat.write(ctx, conv);
}

Status desktop_delete_messages_from(const StoreContext& ctx, std::string_view chat_id,
                                    std::string_view from_message_id) {
  return desktop_delete_message_range(ctx, chat_id, from_message_id, from_message_id);
}

Status desktop_touch_chat_meta(const StoreContext& ctx, std::string_view chat_id, std::string_view title,
                               const std::optional<std::string>& folder_key) {
  auto found = store::lock_chat_for_change(ctx, chat_id, folder_key);
  if (!found.ok()) return found.error();
  if (!found.value()) return make_error(kChatNotFound);
  store::ChatForChange& chat = *found.value();
  const fs::path folder = chat.folder.path();
  const fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return make_error("invalid chat folder path");
  if (folder_key && !store::reads_as_chat(ctx, chat)) {
    // Named by its folder alone: the folder takes the title, the transcript stays as it is.
    auto name = folder_name_keeping_suffix(title, folder.filename().string());
    if (!name.ok()) return name.error();
    const fs::path target = parent / name.value();
    if (target == folder) return {};
    return chat.folder.rename_to(target, kFolderTaken);
  }
  auto conv = chat.take_conversation(ctx);
  if (!conv.ok()) return conv.error();
  conv->frontmatter.title = std::string(title);
  conv->frontmatter.updated_at = format_iso_timestamp_ms(store::now_ms(ctx));

  auto name = chat_folder_name(title, chat_id, parent, folder);
  if (!name.ok()) return name.error();
  const fs::path target = parent / name.value();
  if (target == folder) return chat.write(ctx, conv.value());
  return store::move_chat_with_transcript(ctx, chat, target, conv.value(), kFolderTaken);
}

}  // namespace quorvel::markdown_chat
