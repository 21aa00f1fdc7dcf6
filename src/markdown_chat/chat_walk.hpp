// The depth-first walk over a chats folder shared by every lookup and the listing.
// Entries come in the order the OS lists them. A folder holding a file named
// "conversation.md" is a chat folder: it is handed to the visitor and never entered;
// any other folder (links to folders included) is walked before the next entry.
// Each folder is entered at most once, so links that lead back cannot loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"

namespace quorvel::markdown_chat {

enum class WalkStep { kContinue, kStop };

// A chat folder is `parent` / `name`. `transcript_fd` is an open descriptor of its
// "conversation.md", or -1 when the file exists but cannot be opened. The walker
// closes it afterwards.
using ChatFolderVisitor =
    std::function<WalkStep(const std::filesystem::path& parent, std::string_view name, int transcript_fd)>;

// A missing (or unexaminable) start folder yields nothing; a folder that cannot be
// listed, or an entry that cannot be read, fails the whole walk with the OS's text.
Status walk_chat_folders(const std::filesystem::path& dir, const ChatFolderVisitor& visit);

// What the walk makes of one entry of a folder (`dfd` the folder, `type` the entry's d_type):
// not a folder; a chat folder, with its transcript open (`transcript_fd`, the caller closes
// it, and `transcript_size` its size then) or -1 with `open_errno` when the file exists but
// could not be opened; or a folder to walk.
struct ChatFolderProbe {
  enum Kind { kNotFolder, kChatFolder, kFolder };
  Kind kind = kNotFolder;
  int transcript_fd = -1;
  int open_errno = 0;
  std::int64_t transcript_size = 0;
};
ChatFolderProbe probe_folder_entry(int dfd, const char* name, unsigned char type);

// The same walk for reading every chat folder, several at once: `read` runs on worker threads
// kept for the process (and on the calling one), several calls at a time, with the transcript's
// descriptor as above (and its size when it is open), which the walk closes afterwards, and
// returns what to do with its result; those are run on the calling thread in the walk's order.
// All of a folder's entries are read before its sub-folders are entered, so `read` may also run
// for chat folders after the walk's first failure (their results are dropped). Every call has
// returned when this returns. Fails as the walk fails (its first failure in walk order), and
// raises the first exception of `read` in walk order on the calling thread, before any result is
// run.
using FoundChatFolder = std::function<void()>;
using ChatFolderReader =
    std::function<FoundChatFolder(const std::filesystem::path& parent, std::string_view name, int transcript_fd,
                                  std::int64_t transcript_size)>;
Status read_chat_folders_in_parallel(const std::filesystem::path& dir, const ChatFolderReader& read);

// "<path>: <strerror>", the form of every operating-system error of the store.
std::string os_error_text(const std::filesystem::path& path, int err);

// Reads a descriptor from offset 0 to its end.
Result<std::string> read_fd_whole(int fd, const std::filesystem::path& path_for_errors);

// Where the front matter's closing "---" line starts in a raw transcript text, if it is there.
std::size_t frontmatter_close_position(std::string_view text);

}  // namespace quorvel::markdown_chat
