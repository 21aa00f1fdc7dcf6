/*
 * Finds a chat's folder from its id or folder key, then reads, rewrites or moves its transcript.
 * Reading commands go through `lookup_chat` and `take_conversation`, without a lock. Changing
 * commands get a `ChatForChange` with the folder locked, and the transcript it holds is the one
 * that `write` and `move_chat_with_transcript` hand to the guarded write. Both routes may start
 * from the folder memo in the context, whose answer counts only after the transcript there has
 * been read and its id compared.
 */
#include "markdown_chat/chat_files.hpp"

#include "markdown_chat/chat_listing.hpp"
#include "markdown_chat/store_util.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/atomic_file.hpp"

namespace quorvel::markdown_chat::store {

namespace {

// Compares path text and does not touch the disk. Below /r/chats, /r/chats/work/a gives "work/a"
// and passes, while /r/other gives "../other" and fails. An empty result means that no relative
// path exists, as between an absolute and a relative path.
bool below_chats_dir(const std::filesystem::path& chats_dir, const std::filesystem::path& folder) {
  auto rel = folder.lexically_relative(chats_dir);
  return !rel.empty() && *rel.begin() != "..";
}

// The transcript of `folder` when the folder lies below `chats_dir` and its transcript
// reads and carries `chat_id`; none otherwise.
std::optional<Conversation> hint_still_holds(const std::filesystem::path& chats_dir,
                                             const std::filesystem::path& folder, std::string_view chat_id) {
  // The memo is keyed by id alone, so a folder remembered under another chat root is turned away
  // here before anything is read.
  if (!below_chats_dir(chats_dir, folder)) return std::nullopt;
  auto conv = read_conversation(folder / "conversation.md");
  if (!conv.ok() || !text::ascii_iequals(conv->frontmatter.chat_id, chat_id)) return std::nullopt;
  return std::move(conv.value());
}

}  // namespace

Result<ChatLookup> lookup_chat(const StoreContext& ctx, std::string_view chat_id) {
  auto root = configured_root(ctx);
  if (!root.ok()) return root.error();
  ChatLookup out{resolve_chats_dir(root.value()), std::nullopt, std::nullopt};
  // An id that fails validation skips the memo and goes straight to the search, as it would
  // without one.
  if (ctx.folder_hints && validate_chat_id(chat_id).ok()) {
    if (auto hint = ctx.folder_hints->get(chat_id)) {
      if (auto conv = hint_still_holds(out.chats_dir, *hint, chat_id)) {
        out.folder = *hint;
        out.conversation = std::move(conv);
        return out;
      }
    }
    // Reached when nothing was remembered, which makes this a no-op, or when the hint failed its
    // check. Dropping it now matters if the search below finds nothing, since the stale entry
    // would otherwise stay.
    ctx.folder_hints->forget(chat_id);
  }
  auto folder = find_chat_folder(out.chats_dir, chat_id);
  if (!folder.ok()) return folder.error();
  out.folder = std::move(folder.value());
  if (ctx.folder_hints && out.folder) ctx.folder_hints->remember(chat_id, *out.folder);
  return out;
}

// Needs `found.folder` to be set, unless the lookup has already read the transcript. That
// transcript is moved out and cleared, so a second call reads the file again instead of returning
// a moved-from value.
Result<Conversation> take_conversation(ChatLookup& found) {
  if (found.conversation) {
    Conversation conv = std::move(*found.conversation);
    found.conversation.reset();
    return conv;
  }
  return read_conversation(*found.folder / "conversation.md");
}

Result<Conversation> read_conversation(const std::filesystem::path& transcript) {
  auto text = read_transcript_file(transcript);
  if (!text.ok()) return text.error();
  return parse_conversation_md(text.value());
}

Result<Conversation> ChatForChange::take_conversation(const StoreContext& ctx) {
  if (!held) {
    auto read = read_settled_transcript(ctx, folder, chat_id);
    if (!read.ok()) return read.error();
    held = std::move(read.value());
  }
  // Hands out a copy. `held` keeps the transcript as it was read, because `write` needs it after
  // the caller has changed its own copy.
  return held->read.conversation;
}

Status ChatForChange::write(const StoreContext& ctx, const Conversation& conversation) {
  // A caller may write without having read first; the guarded write still needs a transcript to
  // work against, so it is read here.
  if (!held) {
    auto read = read_settled_transcript(ctx, folder, chat_id);
    if (!read.ok()) return read.error();
    held = std::move(read.value());
  }
  return write_guarded(ctx, folder, *held, chat_id, conversation,
                       [&](const std::string& text) { return folder.replace_file("conversation.md", text); });
}

Result<std::optional<ChatForChange>> lock_chat_for_change(const StoreContext& ctx, std::string_view chat_id,
                                                          bool* vanished) {
  if (vanished) *vanished = false;
  auto root = configured_root(ctx);
  if (!root.ok()) return root.error();
  const std::filesystem::path chats_dir = resolve_chats_dir(root.value());
  // Each round tries the memo and then the search. Only a folder that went away between the search
  // and its lock leads to another round; a busy folder or a failed search ends the call.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (ctx.folder_hints && validate_chat_id(chat_id).ok()) {
      // The remembered folder counts only when, under its lock, its transcript still carries the id.
      if (auto hint = ctx.folder_hints->get(chat_id); hint && below_chats_dir(chats_dir, *hint)) {
        auto locked = LockedChatFolder::lock(*hint, ctx);
        if (!locked.ok()) return locked.error();  // busy: waiting again at the same folder would not help
        if (locked.value()) {
          // A failed read or another id falls through to the search. `locked` goes out of scope
          // before that, so the search can lock the same folder again without waiting for this
          // call's own lock.
          auto read = read_settled_transcript(ctx, *locked.value(), chat_id);
          if (read.ok() && text::ascii_iequals(read->read.conversation.frontmatter.chat_id, chat_id))
            return std::optional<ChatForChange>(ChatForChange{chats_dir, std::move(*locked.value()),
                                                              std::string(chat_id), std::move(read.value())});
        }
      }
      ctx.folder_hints->forget(chat_id);
    }
    auto found = find_chat_folder(chats_dir, chat_id);
    if (!found.ok()) return found.error();
    if (!found.value()) return std::optional<ChatForChange>();
    auto locked = LockedChatFolder::lock(*found.value(), ctx);
    if (!locked.ok()) return locked.error();
    if (!locked.value()) {
      // Remembered across rounds: if the next search finds no folder, the caller gets none with
      // `vanished` true, meaning the chat was there a moment ago.
      if (vanished) *vanished = true;
      continue;
    }
    if (vanished) *vanished = false;
    if (ctx.folder_hints) ctx.folder_hints->remember(chat_id, *found.value());
    return std::optional<ChatForChange>(
        ChatForChange{chats_dir, std::move(*locked.value()), std::string(chat_id), std::nullopt});
  }
  return make_error(kFolderKeptMoving);
}

// Takes the folder the listing named instead of searching, so a mismatch is an error and not an
// empty result. A key such as "work/project-3/x--ab12cd" is joined to the chats folder.
Result<ChatForChange> lock_chat_folder_by_key(const StoreContext& ctx, std::string_view chat_id,
                                              std::string_view folder_key) {
  constexpr const char* kNotFound = "could not find a conversation folder for that chat id";
  auto root = configured_root(ctx);
  if (!root.ok()) return root.error();
  const std::filesystem::path chats_dir = resolve_chats_dir(root.value());
  const std::filesystem::path key(folder_key);
  // Joining an absolute path would replace `chats_dir` altogether, so such a key is refused before
  // the join.
  if (key.empty() || key.is_absolute()) return make_error(kNotFound);
  for (const auto& part : key)
    if (part == ".." || part == ".") return make_error(kNotFound);
  const std::filesystem::path folder = chats_dir / key;
  if (!below_chats_dir(chats_dir, folder)) return make_error(kNotFound);
  auto locked = LockedChatFolder::lock(folder, ctx);
  if (!locked.ok()) return locked.error();
  if (!locked.value() || !locked.value()->has_file("conversation.md")) return make_error(kNotFound);
  // The folder holds this chat, or was listed under this id because its transcript could not be read.
  if (auto conv = locked.value()->read_conversation();
      conv.ok() && !conv->frontmatter.chat_id.empty() && !text::ascii_iequals(conv->frontmatter.chat_id, chat_id) &&
      listing::id_named_by_folder(folder) != chat_id)
    return make_error(kNotFound);
  // `held` stays empty although the transcript was just read: that read only checked the id, and a
  // change starts from `read_settled_transcript`.
  return ChatForChange{chats_dir, std::move(*locked.value()), std::string(chat_id), std::nullopt};
}

Result<std::optional<ChatForChange>> lock_chat_for_change(const StoreContext& ctx, std::string_view chat_id,
                                                          const std::optional<std::string>& folder_key) {
  if (!folder_key) return lock_chat_for_change(ctx, chat_id);
  // With a key there is no fallback to the id search, so a folder that has moved since the listing
  // gives the not-found error.
  auto named = lock_chat_folder_by_key(ctx, chat_id, *folder_key);
  if (!named.ok()) return named.error();
  return std::optional<ChatForChange>(std::move(named.value()));
}

// The transcript read here stays in `chat.held`, so a later `write` uses it without reading again.
bool reads_as_chat(const StoreContext& ctx, ChatForChange& chat) {
  auto conv = chat.take_conversation(ctx);
  return conv.ok() && text::ascii_iequals(conv->frontmatter.chat_id, chat.chat_id);
}

Status move_chat_with_transcript(const StoreContext& ctx, ChatForChange& chat, const std::filesystem::path& target,
                                 const Conversation& conversation, std::string_view taken_text) {
  LockedChatFolder& folder = chat.folder;
  if (!chat.held) {
    auto read = read_settled_transcript(ctx, folder, chat.chat_id);
    if (!read.ok()) return read.error();
    chat.held = std::move(read.value());
  }
  // Staging comes first because it is the step most easily undone: if it fails, the folder has not
  // moved. After a failed rename only the staged file has to go.
  return write_guarded(ctx, folder, *chat.held, chat.chat_id, conversation, [&](const std::string& text) -> Status {
    folder.clear_stale_temporaries();
    if (auto st = folder.stage_file("conversation.md", text); !st) return st;
    const std::filesystem::path from = folder.path();
    if (auto st = folder.rename_to(target, taken_text); !st) {
      folder.discard_file("conversation.md");
      return st;
    }
    // `commit_file` has already discarded its temporary when it fails, so renaming the folder back
    // to `from` is all that is left to undo.
    if (auto st = folder.commit_file("conversation.md"); !st) {
      (void)folder.rename_to(from, taken_text);
      return st;
    }
    return {};
  });
}

}  // namespace quorvel::markdown_chat::store

namespace quorvel::markdown_chat {

std::optional<std::filesystem::path> ChatFolderHints::get(std::string_view chat_id) const {
  // Keys are lowercased in all three methods, so "AB12" and "ab12" share one entry.
  const auto it = folders_.find(text::ascii_lower(chat_id));
  if (it == folders_.end()) return std::nullopt;
  return it->second;
}

void ChatFolderHints::remember(std::string_view chat_id, const std::filesystem::path& folder) {
  folders_[text::ascii_lower(chat_id)] = folder;
}

void ChatFolderHints::forget(std::string_view chat_id) { folders_.erase(text::ascii_lower(chat_id)); }

}  // namespace quorvel::markdown_chat
