// Creating and deleting chats, reading their messages, message edits and the title.
#include <algorithm>

#include "markdown_chat/chat_files.hpp"
#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;
using store::lookup_chat;
using store::read_conversation;
using store::write_conversation;

namespace {

constexpr const char* kChatNotFound = "chat not found";
constexpr const char* kMessageNotFound = "message not found";
constexpr const char* kContentNotUtf8 = "message content is not valid UTF-8";

// Lookup and read step of the commands that change one chat.
struct OpenChat {
  fs::path folder;
  fs::path transcript;
  Conversation conversation;
};

Result<OpenChat> open_existing_chat(const StoreContext& ctx, std::string_view chat_id) {
  auto found = lookup_chat(ctx, chat_id);
  if (!found.ok()) return found.error();
  if (!found->folder) return make_error(kChatNotFound);
  OpenChat chat{*found->folder, *found->folder / "conversation.md", {}};
  auto conv = store::take_conversation(found.value());
  if (!conv.ok()) return conv.error();
  chat.conversation = std::move(conv.value());
  return chat;
}

void sort_by_timestamp(std::vector<ChatMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const ChatMessage& a, const ChatMessage& b) { return a.timestamp < b.timestamp; });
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

  auto existing = find_chat_folder_by_frontmatter_id(chats, id);
  if (!existing.ok()) return existing.error();
  if (existing.value()) {
    auto text = store::read_utf8_file(*existing.value() / "conversation.md");
    if (!text.ok()) return text.error();
    if (auto summary = build_chat_summary(text.value())) return *summary;
  }

  const std::int64_t now = store::now_ms(ctx);
  Conversation conv;
  conv.frontmatter.chat_id = id;
  conv.frontmatter.title = "New chat";
  conv.frontmatter.created_at = conv.frontmatter.updated_at = format_iso_timestamp_ms(now);

  auto name = chat_folder_name("New chat", id, chats, std::nullopt);
  if (!name.ok()) return name.error();
  const fs::path folder = chats / name.value();
  // A folder of that name may already hold a transcript the reader could not read
  // (for instance after a hand edit); it is never overwritten.
  if (store::entry_exists(folder / "conversation.md"))
    return make_error("a conversation folder for that chat id already exists");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(folder.string() + ": " + ec.message());
  if (auto st = write_conversation(folder / "conversation.md", conv); !st) return st.error();
  if (!store::entry_exists(folder / "scheduled.json")) {
    if (auto st = write_file_atomically(folder / "scheduled.json", default_scheduled_state()); !st) return st.error();
  }

  ChatSummary summary;
  summary.id = id;
  summary.title = "New chat";
  summary.updated_at = now;
  return summary;
}

Status desktop_delete_chat(const StoreContext& ctx, std::string_view chat_id) {
  const std::string_view id = utf8::trim_white_space(chat_id);
  if (id.empty()) return make_error("missing chat id");
  auto found = lookup_chat(ctx, id);
  if (!found.ok()) return found.error();
  if (!found->folder) return make_error("could not find a conversation folder for that chat id");
  std::error_code ec;
  fs::remove_all(*found->folder, ec);
  if (ec) return make_error(found->folder->string() + ": " + ec.message());
  return {};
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

  auto chat = open_existing_chat(ctx, chat_id);
  if (!chat.ok()) return chat.error();
  auto& conv = chat->conversation;
  ChatMessage message{id ? *id : store::new_uuid(ctx), std::string(role), std::string(content), timestamp};
  conv.messages.push_back(message);
  sort_by_timestamp(conv.messages);
  auto previous = parse_iso_timestamp_ms(conv.frontmatter.updated_at);
  conv.frontmatter.updated_at = format_iso_timestamp_ms(std::max(timestamp, previous.ok() ? previous.value() : 0));
  if (auto st = write_conversation(chat->transcript, conv); !st) return st.error();
  return message;
}

Status desktop_update_chat_message(const StoreContext& ctx, std::string_view chat_id, std::string_view message_id,
                                   std::string_view content) {
  if (!utf8::is_valid(content)) return make_error(kContentNotUtf8);
  auto chat = open_existing_chat(ctx, chat_id);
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
  return write_conversation(chat->transcript, conv);
}

Status desktop_delete_message_range(const StoreContext& ctx, std::string_view chat_id,
                                    std::string_view from_message_id, std::string_view to_message_id) {
  auto chat = open_existing_chat(ctx, chat_id);
  if (!chat.ok()) return chat.error();
  auto& conv = chat->conversation;
  const auto from = find_message_index(conv.messages, from_message_id);
  const auto to = find_message_index(conv.messages, to_message_id);
  if (!from || !to) return make_error(kMessageNotFound);
  if (*to < *from) return make_error("invalid delete range");
  conv.messages.erase(conv.messages.begin() + static_cast<std::ptrdiff_t>(*from),
                      conv.messages.begin() + static_cast<std::ptrdiff_t>(*to) + 1);
  conv.frontmatter.updated_at = format_iso_timestamp_ms(store::now_ms(ctx));
  return write_conversation(chat->transcript, conv);
}

Status desktop_delete_messages_from(const StoreContext& ctx, std::string_view chat_id,
                                    std::string_view from_message_id) {
  return desktop_delete_message_range(ctx, chat_id, from_message_id, from_message_id);
}

Status desktop_touch_chat_meta(const StoreContext& ctx, std::string_view chat_id, std::string_view title) {
  auto found = lookup_chat(ctx, chat_id);
  if (!found.ok()) return found.error();
  if (!found->folder) return make_error(kChatNotFound);
  const fs::path folder = *found->folder;
  const fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return make_error("invalid chat folder path");
  auto conv = read_conversation(folder / "conversation.md");
  if (!conv.ok()) return conv.error();
  conv->frontmatter.title = std::string(title);
  conv->frontmatter.updated_at = format_iso_timestamp_ms(store::now_ms(ctx));

  auto name = chat_folder_name(title, chat_id, parent, folder);
  if (!name.ok()) return name.error();
  const fs::path target = parent / name.value();
  if (target != folder) {
    constexpr const char* kTaken = "cannot rename chat folder: a folder with that name already exists";
    if (store::entry_exists(target)) return make_error(kTaken);
    if (auto st = store::rename_no_replace(folder, target); !st) {
      if (store::entry_exists(target)) return make_error(kTaken);
      return st;
    }
  }
  return write_conversation(target / "conversation.md", conv.value());
}

}  // namespace quorvel::markdown_chat
