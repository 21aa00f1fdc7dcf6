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

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "markdown_chat/markdown_chat.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel::markdown_chat::store {

// The fixed temporary sibling of a chat file: its final extension replaced by "md.tmp"
// ("conversation.md.tmp", "scheduled.md.tmp"), or ".md.tmp" appended to a name without one.
std::string temporary_name_for(std::string_view file_name);

class LockedChatFolder {
 public:
  // Opens `folder` and waits for its lock. None when the folder is gone, or when, once the lock
  // is held, `folder` no longer names the folder that was locked (another writer renamed or
  // deleted it meanwhile): the caller looks the chat up again. Other failures: the OS's text.
  static Result<std::optional<LockedChatFolder>> lock(const std::filesystem::path& folder,
                                                      WriteFault fault = {});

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
  // Removes the folder with everything in it.
  Status remove_folder();

  // Temporary files an earlier version of the store left with random names
  // (".conversation.md.tmp-1a2b…") are removed.
  void clear_stale_temporaries();

 private:
  LockedChatFolder(UniqueFd fd, std::filesystem::path path, WriteFault fault)
      : fd_(std::move(fd)), path_(std::move(path)), fault_(std::move(fault)) {}

  UniqueFd fd_;
  std::filesystem::path path_;
  WriteFault fault_;
};

}  // namespace quorvel::markdown_chat::store
