#include "markdown_chat/chat_files.hpp"

#include "markdown_chat/store_util.hpp"
#include "quorvel/atomic_file.hpp"

namespace quorvel::markdown_chat::store {

Result<ChatLookup> lookup_chat(const StoreContext& ctx, std::string_view chat_id) {
  auto root = configured_root(ctx);
  if (!root.ok()) return root.error();
  ChatLookup out{resolve_chats_dir(root.value()), std::nullopt};
  auto folder = find_chat_folder(out.chats_dir, chat_id);
  if (!folder.ok()) return folder.error();
  out.folder = std::move(folder.value());
  return out;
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
