#include "markdown_chat/chat_files.hpp"

#include "markdown_chat/store_util.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/atomic_file.hpp"

namespace quorvel::markdown_chat::store {

namespace {

// The transcript of `folder` when the folder lies below `chats_dir` and its transcript
// reads and carries `chat_id`; none otherwise.
std::optional<Conversation> hint_still_holds(const std::filesystem::path& chats_dir,
                                             const std::filesystem::path& folder, std::string_view chat_id) {
  auto rel = folder.lexically_relative(chats_dir);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  auto conv = read_conversation(folder / "conversation.md");
  if (!conv.ok() || !text::ascii_iequals(conv->frontmatter.chat_id, chat_id)) return std::nullopt;
  return std::move(conv.value());
}

}  // namespace

Result<ChatLookup> lookup_chat(const StoreContext& ctx, std::string_view chat_id) {
  auto root = configured_root(ctx);
  if (!root.ok()) return root.error();
  ChatLookup out{resolve_chats_dir(root.value()), std::nullopt, std::nullopt};
  if (ctx.folder_hints && validate_chat_id(chat_id).ok()) {
    if (auto hint = ctx.folder_hints->get(chat_id)) {
      if (auto conv = hint_still_holds(out.chats_dir, *hint, chat_id)) {
        out.folder = *hint;
        out.conversation = std::move(conv);
        return out;
      }
    }
    ctx.folder_hints->forget(chat_id);
  }
  auto folder = find_chat_folder(out.chats_dir, chat_id);
  if (!folder.ok()) return folder.error();
  out.folder = std::move(folder.value());
  if (ctx.folder_hints && out.folder) ctx.folder_hints->remember(chat_id, *out.folder);
  return out;
}

Result<Conversation> take_conversation(ChatLookup& found) {
  if (found.conversation) {
    Conversation conv = std::move(*found.conversation);
    found.conversation.reset();
    return conv;
  }
  return read_conversation(*found.folder / "conversation.md");
}

Result<Conversation> read_conversation(const std::filesystem::path& transcript) {
  auto text = read_utf8_file(transcript);
  if (!text.ok()) return text.error();
  return parse_conversation_md(text.value());
}

Status write_conversation(const std::filesystem::path& transcript, const Conversation& conversation) {
  return write_file_atomically(transcript, render_conversation_md(conversation.frontmatter, conversation.messages));
}

}  // namespace quorvel::markdown_chat::store

namespace quorvel::markdown_chat {

std::optional<std::filesystem::path> ChatFolderHints::get(std::string_view chat_id) const {
  const auto it = folders_.find(text::ascii_lower(chat_id));
  if (it == folders_.end()) return std::nullopt;
  return it->second;
}

void ChatFolderHints::remember(std::string_view chat_id, const std::filesystem::path& folder) {
  folders_[text::ascii_lower(chat_id)] = folder;
}

void ChatFolderHints::forget(std::string_view chat_id) { folders_.erase(text::ascii_lower(chat_id)); }

}  // namespace quorvel::markdown_chat
