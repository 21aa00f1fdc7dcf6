// Reading and rewriting one chat's transcript, shared by the chat commands.
#pragma once

#include <filesystem>
#include <optional>

#include "markdown_chat/markdown_chat.hpp"

namespace quorvel::markdown_chat::store {

// Root step, chats step and lookup step: the chat's folder or none.
struct ChatLookup {
  std::filesystem::path chats_dir;
  std::optional<std::filesystem::path> folder;
  // The folder's transcript when the folder memo's check has just read it whole (so the
  // command need not read and parse it a second time).
  std::optional<Conversation> conversation;
};
Result<ChatLookup> lookup_chat(const StoreContext& ctx, std::string_view chat_id);

// Read step after a lookup that found a folder: the transcript the lookup already read,
// or the folder's "conversation.md" read now.
Result<Conversation> take_conversation(ChatLookup& found);

// Read step: the whole file as UTF-8, then the transcript reader.
Result<Conversation> read_conversation(const std::filesystem::path& transcript);
// Write step: render and replace atomically and durably.
Status write_conversation(const std::filesystem::path& transcript, const Conversation& conversation);

}  // namespace quorvel::markdown_chat::store
