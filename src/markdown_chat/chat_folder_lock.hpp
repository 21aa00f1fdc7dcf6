// A chat folder held by one writer at a time.
//
// Every change to a chat's files (messages, title, settings, category, scheduled state,
// deletion) takes an exclusive advisory lock (flock) on the chat folder itself, opened as a
// directory, before it reads what it is going to rewrite, and keeps it until the new file is on
// disk. Two writers of one chat (two windows on one data folder, two threads) therefore take
// turns, and neither overwrites what the other has just acknowledged. The lock belongs to the
// folder, not to its name: it stays held while its holder renames the folder (a title or a
// category change), and no lock file is added to the chat. Files inside the folder are opened
// relative to the folder's descriptor, so they follow it through such a rename.
//
// Readers take no lock: each replacement is one rename, so they see the old file or the new
// one. Editors outside the application take no lock either; the lock orders this store's own
// writers only.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "markdown_chat/markdown_chat.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel::markdown_chat::store {

// The start of the temporary siblings' names of a chat file: its final extension replaced by
// "md.tmp" ("conversation.md.tmp", "scheduled.md.tmp"), or ".md.tmp" appended to a name without
// one. Each write adds a hyphen and a random suffix to it.
std::string temporary_name_for(std::string_view file_name);

inline constexpr const char* kChatBusy = "This chat is being written by another Quorvel window";
inline constexpr const char* kLockFileName = ".quorvel-chat.lock";

// The refusal when neither the folder nor a lock file in it can be locked.
std::string cannot_lock_text(const std::filesystem::path& folder, int err);

class LockedChatFolder {
 public:
  // Opens `folder` and waits for its lock, at most `ctx.lock_wait` (or `wait` when given), then
  // fails with `kChatBusy`. None when the folder is gone, or when, once the lock is held,
  // `folder` no longer names the folder that was locked (another writer renamed or deleted it
  // meanwhile): the caller looks the chat up again. Other failures: the OS's text, or
  // `cannot_lock_text`.
  static Result<std::optional<LockedChatFolder>> lock(const std::filesystem::path& folder, const StoreContext& ctx,
                                                      std::optional<std::chrono::milliseconds> wait = {});

  const std::filesystem::path& path() const { return path_; }

  bool has_file(std::string_view name) const;
  Result<Conversation> read_conversation() const;

  // Replaces `name` in the folder atomically through its fixed temporary file, keeping the
  // file's permission bits and refusing a read-only one; errors name the file's path.
  Status replace_file(std::string_view name, std::string_view content);
  Status write_conversation(const Conversation& conversation);

  // The same replacement in two steps around a change of the folder's name.
  Status stage_file(std::string_view name, std::string_view content);
  Status commit_file(std::string_view name);
  void discard_file(std::string_view name);

  // Renames the folder to `target` unless something is there already; the lock stays held.
  // Fails with `taken_text` when the target is taken, else with the OS's text.
  Status rename_to(const std::filesystem::path& target, std::string_view taken_text);

  // Removes a file of the folder; a missing one is no failure.
  Status remove_file(std::string_view name);
  // Removes the folder with everything in it, except chat folders found inside it (another chat
  // dropped in): those stay where they are, and so does the folder that holds them.
  Status remove_folder();

  // Temporary files that interrupted writes left (every writer of the folder holds its lock,
  // so none of them is being written now) are removed, as are those of earlier versions of the
  // store (".conversation.md.tmp-1a2b…", "conversation.md.tmp").
  void clear_stale_temporaries();

 private:
  LockedChatFolder(UniqueFd fd, UniqueFd lock_file, std::filesystem::path path, WriteFault fault)
      : fd_(std::move(fd)), lock_file_(std::move(lock_file)), path_(std::move(path)), fault_(std::move(fault)) {}

  UniqueFd fd_;
  UniqueFd lock_file_;  // held instead of the folder where the folder cannot be locked
  std::filesystem::path path_;
  WriteFault fault_;
  std::map<std::string, std::string, std::less<>> staged_;  // file name -> its staged temporary
};

}  // namespace quorvel::markdown_chat::store
