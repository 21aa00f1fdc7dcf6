// Reading and rewriting one chat's transcript, shared by the chat commands.
#pragma once

#include <filesystem>
#include <optional>

#include "markdown_chat/chat_folder_lock.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/transcript_guard.hpp"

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

// A chat held for a change: its folder locked (chat_folder_lock.hpp) and, once read, its
// transcript as read (transcript_guard.hpp).
struct ChatForChange {
  std::filesystem::path chats_dir;
  LockedChatFolder folder;
  std::string chat_id;
  std::optional<HeldTranscript> held;

  // Read step under the lock: the transcript read while finding the chat, or read now, once
  // it has settled.
  Result<Conversation> take_conversation(const StoreContext& ctx);
  // Write step: the changed records replace the transcript read by `take_conversation`,
  // keeping hand edits and copies of what the new file would drop.
  Status write(const StoreContext& ctx, const Conversation& conversation);
};

// How often a chat is looked up again when its folder moves away while a writer waits for it,
// and the failure after that.
inline constexpr int kLockAttempts = 16;
inline constexpr const char* kFolderKeptMoving = "the chat's folder kept moving while it was being changed";

// Root step, chats step and lookup step for a command that changes the chat, then the lock on
// its folder; none when no folder holds the chat. A folder that another writer renames or
// deletes while this one waits for it is looked up again; `vanished` (when given) tells whether
// none means that the chat was found and deleted meanwhile.
Result<std::optional<ChatForChange>> lock_chat_for_change(const StoreContext& ctx, std::string_view chat_id,
                                                          bool* vanished = nullptr);

// The chat folder a listing named by its folder key (a path below the chats folder), locked:
// it must be a chat folder whose transcript carries `chat_id` or cannot be read. Otherwise
// "could not find a conversation folder for that chat id".
Result<ChatForChange> lock_chat_folder_by_key(const StoreContext& ctx, std::string_view chat_id,
                                              std::string_view folder_key);

// Root step, chats step and lookup step for a command that changes the chat: by the folder key
// when the listing gave one, else by the id (none when no folder holds the chat).
Result<std::optional<ChatForChange>> lock_chat_for_change(const StoreContext& ctx, std::string_view chat_id,
                                                          const std::optional<std::string>& folder_key);

// Whether the held chat's transcript reads as a transcript of its id (then a change may
// rewrite it); one that cannot be read is never rewritten, only its folder renamed or moved.
bool reads_as_chat(const StoreContext& ctx, ChatForChange& chat);

// Moves a locked chat folder to `target` and replaces its transcript with `conversation`, as one
// change: the new transcript is staged in the folder first, then the folder is renamed, then the
// transcript is put in place; when a step fails, what the steps before it did is put back, so the
// chat keeps both its folder and its transcript. `taken_text` is the failure when something is
// at `target` already.
Status move_chat_with_transcript(const StoreContext& ctx, ChatForChange& chat, const std::filesystem::path& target,
                                 const Conversation& conversation, std::string_view taken_text);

}  // namespace quorvel::markdown_chat::store
