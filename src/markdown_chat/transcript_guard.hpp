// The read and the write of a transcript that a command changes, made safe against other
// programs that write the file (an editor, a file-sync client) without taking the store's lock.
//
// Read: the file is read again until it has settled: it is what this process last wrote, or
// it reads whole (it ends where a transcript ends) and has not changed for a moment, or it
// reads the same twice a short wait apart. A file caught while another program writes it in
// place (truncated, then written again) is thereby not taken for the whole chat. The waits are
// bounded; after them the last read counts.
//
// Write: hand edits are carried through (transcript_layout.hpp). Before the new file replaces
// the old one, whatever it would drop that the user could still want is kept beside it in the
// chat folder as "conversation.kept-<time>.md" (a name the chat list passes over), with a
// notice in plain words: messages this process wrote that are missing now (another program
// wrote an older copy over them), hand edits that could not be carried, and a file another
// program wrote while this one was saving (found by name before the swap, and in the replaced
// file after it).
#pragma once

#include <functional>
#include <string>

#include "markdown_chat/chat_folder_lock.hpp"
#include "markdown_chat/transcript_layout.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel::markdown_chat::store {

inline constexpr std::string_view kKeptCopyPrefix = "conversation.kept-";

struct HeldTranscript {
  UniqueFd fd;         // the file that was read, kept open to see writes into it after the swap
  std::string bytes;   // the file as read
  LaidOutTranscript read;
};

// Reads the transcript of a locked chat folder once it has settled. Errors: the OS's text,
// the reader's text.
Result<HeldTranscript> read_settled_transcript(const StoreContext& ctx, const LockedChatFolder& folder,
                                               std::string_view chat_id);

// Writes `after` (made from `held`) through `put_in_place(text)`, keeping copies as above.
using PutInPlace = std::function<Status(const std::string& text)>;
Status write_guarded(const StoreContext& ctx, LockedChatFolder& folder, HeldTranscript& held,
                     std::string_view chat_id, const Conversation& after, const PutInPlace& put_in_place);

// Files of a chat folder that are kept copies.
bool is_kept_copy_name(std::string_view name);

}  // namespace quorvel::markdown_chat::store
