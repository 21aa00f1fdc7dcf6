// The chat store on disk.
//
// Every chat is a folder below the chats folder of the chat data root, holding
// "conversation.md" (YAML front matter, a fixed header, one fenced section per
// message) and "scheduled.json" (the page's scheduled-task document, kept as
// opaque text). The root's path is the only content of "chat_storage.json" in
// the application data folder.
//
// Two layers live here:
//  - the format: the transcript writer and reader, the front matter, timestamps,
//    chat ids and folder names. Pure functions of their input; no file system.
//  - the store: one function per host command, named after it. Each takes a
//    `StoreContext` (the application data folder plus injectable clock, id source
//    and home folder), reads everything it needs from disk again (no cache, no
//    index; the paged listing keeps the list it is answering between its pages),
//    and answers with a Result whose error is the exact text the page sees. Every file the store rewrites is replaced atomically and durably.
//
// Nothing here throws across this header. Callers: the host's command glue on the event-loop
// thread, one call at a time (the paged listing on a thread of its own, one page at a time). Every change to a chat's files holds an exclusive lock on that
// chat's folder from its read to its write (see chat_folder_lock.hpp), so other processes and
// threads changing the same chat through these functions take turns and no acknowledged change
// is lost. A `ChatFolderHints` memo is not thread-safe: give each thread its own context.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"

namespace quorvel::markdown_chat {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// The YAML front matter of a transcript. Keys are written in declaration order;
// an absent optional field is left out, a present one is written whatever its value.
struct ChatFrontmatter {
  std::string chat_id;     // "chatId" (also read as "chat_id")
  std::string title;       // "title"
  std::string created_at;  // "createdAt" ("created_at"), kept as text
  std::string updated_at;  // "updatedAt" ("updated_at"), kept as text
  std::optional<std::string> search_experience;            // "searchExperience"
  std::optional<bool> search_enabled;                      // "searchEnabled"
  std::optional<std::vector<std::string>> category_path;   // "categoryPath"
  std::optional<bool> category_path_manual;                // "categoryPathManual"
  std::optional<std::int32_t> category_auto_at_user_turns; // "categoryAutoAtUserTurns"
  std::optional<bool> schedule_hub;                        // "scheduleHub"

  bool operator==(const ChatFrontmatter&) const = default;
};

// One message section. `timestamp` is milliseconds since the Unix epoch.
struct ChatMessage {
  std::string id;
  std::string role;
  std::string content;
  std::int64_t timestamp = 0;

  bool operator==(const ChatMessage&) const = default;
};

struct Conversation {
  ChatFrontmatter frontmatter;
  std::vector<ChatMessage> messages;  // ascending timestamp, file order for ties
};

// One entry of the chat list. `expires_at` is always none from this store.
struct ChatSummary {
  std::string id;
  std::string title;
  std::int64_t updated_at = 0;
  std::string preview;
  std::optional<std::int64_t> expires_at;
  std::optional<std::vector<std::string>> category_path;  // only when non-empty
  bool category_path_manual = false;                       // key only when true
  std::optional<std::int32_t> category_auto_at_user_turns; // only when > 0
  bool schedule_hub = false;                               // key only when true
  // Where the chat's folder lies below the chats folder ("work/my-topic--a1b2c3"), given only
  // where the id alone does not name one folder: another listed folder carries the same id (a
  // copy made by a sync client, say), or the transcript cannot be read. Commands that take a
  // "folderKey" act on exactly that folder.
  std::optional<std::string> folder_key;
  // Why the chat's transcript cannot be read, only then (the chat is listed all the same).
  std::optional<std::string> problem;

  bool operator==(const ChatSummary&) const = default;
};

// The content of "chat_storage.json".
struct StorageConfig {
  std::string chat_data_root;
};

// JSON forms sent to the page (keys in the records' order; optional summary keys left out).
Json chat_message_to_json(const ChatMessage& message);
Json chat_messages_to_json(const std::vector<ChatMessage>& messages);
Json chat_summary_to_json(const ChatSummary& summary);
Json chat_summaries_to_json(const std::vector<ChatSummary>& summaries);

// One page of the chat list (see `desktop_list_chat_summary_page`).
struct ChatSummaryPage {
  std::vector<ChatSummary> summaries;
  std::size_t offset = 0;            // where the first of them stands in the whole list
  std::optional<std::string> next;   // the cursor of the next page; none after the last page
};
// {"summaries": [...], "offset": n, "next": text or null}.
Json chat_summary_page_to_json(const ChatSummaryPage& page);

// ---------------------------------------------------------------------------
// Timestamps
// ---------------------------------------------------------------------------

// Earliest and latest instants a heading can carry (years 0000 to 9999).
inline constexpr std::int64_t kMinTranscriptTimestampMs = -62167219200000;
inline constexpr std::int64_t kMaxTranscriptTimestampMs = 253402300799999;

// RFC 3339 date-time (T, t or space between date and time; Z, z or ±hh:mm) to
// milliseconds; surrounding white space is ignored, extra fraction digits dropped.
// Errors: "premature end of input", "input contains invalid characters",
// "trailing input", "input is out of range".
Result<std::int64_t> parse_iso_timestamp_ms(std::string_view text);

// YYYY-MM-DDTHH:MM:SS.mmmZ in UTC. Values outside years 0000..9999 are clamped
// to that range so the text always reads back.
std::string format_iso_timestamp_ms(std::int64_t ms);

// ---------------------------------------------------------------------------
// Transcript format ("conversation.md")
// ---------------------------------------------------------------------------

// The whole file text. Never fails. Each content is written verbatim between a
// fence line of tildes that the content cannot close early.
std::string render_conversation_md(const ChatFrontmatter& frontmatter,
                                   const std::vector<ChatMessage>& messages);

// Reads a transcript written by `render_conversation_md` or edited by hand.
// A content reads back byte for byte as written. Files whose every line ends in
// CR LF are read as if their line ends were LF. Fails as a whole with one of:
// "missing YAML frontmatter", "missing closing frontmatter ---", the YAML
// reader's text, "expected fence after heading", "invalid message fence",
// "unclosed message fence", or the timestamp parser's text.
Result<Conversation> parse_conversation_md(std::string_view text);

// What the chat list needs of a transcript: its front matter and the content of its newest
// message (the last one in the reader's order), with the reader's rules and failures but
// without keeping every message.
struct TranscriptHead {
  ChatFrontmatter frontmatter;
  std::optional<std::string> newest_content;  // none: no message
};
Result<TranscriptHead> parse_transcript_head(std::string_view text);

// The same from the two ends of a long transcript: `start` holds at least the front matter
// with its closing line, `tail` the last bytes of the file, beginning after that line. Taken
// from the ends, the newest message is the last one, as in every transcript the writer
// leaves (it writes messages in timestamp order); the messages before it are not read. None
// when the two ends cannot settle it (a tail that does not end with a whole message in the
// writer's form, CR LF line ends, ...); the caller then reads the whole file. The newest
// message's content is a view into `tail`.
struct TranscriptEndsHead {
  ChatFrontmatter frontmatter;
  std::optional<std::string_view> newest_content;  // none: no message
  std::size_t newest_heading = 0;                  // where the newest message's heading begins in `tail`
};
std::optional<Result<TranscriptEndsHead>> transcript_head_from_ends(std::string_view start, std::string_view tail);

// The tilde fence for a content: the shortest run of at least 3 tildes that no
// inner or last line of the content equals and that the content (after leading
// white space) does not begin with.
std::string choose_message_fence(std::string_view content);

// The front matter alone: YAML text to record (the YAML reader's errors, which
// name duplicate and missing keys) and record to YAML text (ends with LF).
Result<ChatFrontmatter> parse_chat_frontmatter_yaml(std::string_view yaml);
std::string render_chat_frontmatter_yaml(const ChatFrontmatter& frontmatter);

// The heading forms the reader accepts; `desktop_add_chat_message` refuses others.
bool is_transcript_role(std::string_view role);
bool is_transcript_message_id(std::string_view id);

// ---------------------------------------------------------------------------
// Chat ids and folder names
// ---------------------------------------------------------------------------

// A UUID of version 1 to 5 in 36-character form, either letter case, nothing around it.
// Error: "invalid chat id".
Status validate_chat_id(std::string_view id);
// The id without hyphens, ASCII letters lower-cased.
std::string normalize_chat_id(std::string_view id);
// ASCII lower-case letters, digits and single hyphens, at most 73 characters; "chat" when empty.
std::string chat_slug(std::string_view title);
// Adds "-folder" to CON, PRN, AUX, NUL and "-x" to COM0-9 / LPT0-9 (any letter case).
std::string sanitize_folder_name(std::string_view slug);
// slug + "--" + the full id for "New chat", else slug + "--" + the shortest free
// prefix (6..32) of the compact id in `parent`; `current` counts as free.
// Errors: "invalid chat id", "conversation folder name too long",
// "could not allocate unique folder suffix".
Result<std::string> chat_folder_name(std::string_view title, std::string_view chat_id,
                                     const std::filesystem::path& parent,
                                     const std::optional<std::filesystem::path>& current);
// Index of the message whose id equals the trimmed id exactly, else ignoring ASCII case.
std::optional<std::size_t> find_message_index(const std::vector<ChatMessage>& messages,
                                              std::string_view id);

// Category segments as stored: at most 2, white space collapsed, "/" and "\"
// removed, at most 48 characters, empty ones skipped.
std::vector<std::string> normalize_category_path(const std::vector<std::string>& segments);

// ---------------------------------------------------------------------------
// Folder lookup (file system, no cache)
// ---------------------------------------------------------------------------

// root/"chats" when that is a folder, else root/"conversations".
std::filesystem::path resolve_chats_dir(const std::filesystem::path& root);
// The first chat folder (depth-first, in listing order) whose transcript parses
// and carries this id (ASCII case ignored). Walk errors are the OS's text.
Result<std::optional<std::filesystem::path>> find_chat_folder_by_frontmatter_id(
    const std::filesystem::path& chats_dir, std::string_view chat_id);
// The first chat folder named `key` or "...--" + `key` (ASCII case ignored).
Result<std::optional<std::filesystem::path>> find_chat_folder_by_suffix(
    const std::filesystem::path& chats_dir, std::string_view key);
// By front matter first, then by folder name.
Result<std::optional<std::filesystem::path>> find_chat_folder(const std::filesystem::path& chats_dir,
                                                              std::string_view chat_id);
// The chat's "conversation.md" below root, or none.
Result<std::optional<std::filesystem::path>> locate_chat(const std::filesystem::path& root,
                                                         std::string_view chat_id);
// Appends every chat folder below `dir` in walk order. A chat folder is never entered.
Status collect_conversation_folders(const std::filesystem::path& dir,
                                    std::vector<std::filesystem::path>& out);
// Removes emptied category folders from `start` upwards; never the chats folder.
void prune_empty_category_folders(const std::filesystem::path& start,
                                  const std::filesystem::path& chats_dir);
// Equal as paths, or equal once both are brought to canonical form.
bool is_same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// ---------------------------------------------------------------------------
// Summaries
// ---------------------------------------------------------------------------

// Summary of one transcript text; none when it does not parse or has an empty chatId.
std::optional<ChatSummary> build_chat_summary(std::string_view conversation_md);
// The title part of a folder name for a chat id, or none.
std::optional<std::string> folder_stem_for_chat(std::string_view folder_name, std::string_view chat_id);
// "my-topic" -> "My Topic".
std::string title_from_stem(std::string_view stem);

// ---------------------------------------------------------------------------
// Store operations
// ---------------------------------------------------------------------------

// Memo of the folder where each chat was last found; the desktop commands keep one per
// process. A remembered folder is used only when it lies below the current chats folder and
// its transcript has been read and parsed again and still carries the chat's id; otherwise
// the walk runs as usual and the memo is corrected. Results differ from the plain walk only
// when two folders carry the same chat id (then the plain walk takes whichever the OS lists
// first). Not thread-safe.
class ChatFolderHints {
 public:
  std::optional<std::filesystem::path> get(std::string_view chat_id) const;
  void remember(std::string_view chat_id, const std::filesystem::path& folder);
  void forget(std::string_view chat_id);

 private:
  std::map<std::string, std::filesystem::path, std::less<>> folders_;  // by ASCII-lower-cased id
};

// What this process last wrote to each chat's transcript, for the few chats changed most
// recently, so that a write can tell when another program has since written an older copy
// over it (see transcript_guard.hpp). Thread-safe.
class TranscriptMemory {
 public:
  std::optional<std::string> get(std::string_view chat_id) const;
  void remember(std::string_view chat_id, std::string text);

 private:
  static constexpr std::size_t kKeptChats = 16;
  static constexpr std::size_t kKeptBytes = 64u << 20;
  mutable std::mutex mutex_;
  std::list<std::pair<std::string, std::string>> recent_;  // by ASCII-lower-cased id, newest first
};

// For tests: the errno value with which the write of a chat file fails before anything on disk
// changes (as a full disk fails it), or 0 to let it go on.
using WriteFault = std::function<int(const std::filesystem::path& file)>;

// For tests: the errno value with which taking a lock fails (as it fails on file systems that
// cannot lock folders), given the folder or lock file being locked, or 0 to let it go on.
using LockFault = std::function<int(const std::filesystem::path& locked)>;

// What every store operation needs from its caller. Only `app_data_dir` is required;
// the rest default to the system clock, random version-4 UUIDs and $HOME.
struct StoreContext {
  std::filesystem::path app_data_dir;
  std::function<std::int64_t()> now_ms;                  // UTC milliseconds
  std::function<std::string()> new_uuid;                 // lower-case UUID text
  std::function<std::optional<std::string>()> home_dir;  // parent of the default root
  std::shared_ptr<ChatFolderHints> folder_hints;         // none: every lookup walks the folders
  WriteFault write_fault;                                // none: writes run as they are
  LockFault lock_fault;                                  // none: locks are taken as they are
  // How long a change waits for a chat that another writer holds before it fails with
  // "This chat is being written by another Quorvel window".
  std::chrono::milliseconds lock_wait{2000};
  std::shared_ptr<TranscriptMemory> transcripts;         // none: writes compare with nothing earlier
  std::function<void(int ms)> settle_sleep;              // the short waits for a file being written
  // Plain-words notices for the user about what a command did besides its result (a copy of a
  // transcript kept beside it, and why); none: not collected.
  std::shared_ptr<std::vector<std::string>> notices;
};

// The scheduled-task document written for every new chat (1475 bytes).
const std::string& default_scheduled_state();

// The root "README.txt" and the chats-folder "README.txt" (N = the folder's name).
std::string root_readme_text();
std::string chats_readme_text(std::string_view chats_folder_name);

std::filesystem::path chat_storage_path(const std::filesystem::path& app_data_dir);
// null -> none; {"chatDataRoot": "..."} -> the text. Errors are the JSON reader's.
Result<std::optional<std::string>> parse_storage_config(std::string_view text);
std::string render_storage_config(std::string_view root);

// Creates "skills/drafts", "skills/published" and the root README when absent.
Status ensure_skill_dirs(const std::filesystem::path& root);
// Copies "chats", "conversations", "skills" and README.txt into `to`. Chats are merged by chat
// id: a chat in both roots stays one folder, the newer transcript wins and the other, when it
// holds a message the winner lacks, is kept beside it as "conversation-older-copy.md". Any other
// file that already exists in `to` is never replaced. Nothing at `from` changes. Error: "the
// new data folder cannot be inside the old one", or the OS's text.
Status migrate_chat_root(const std::filesystem::path& from, const std::filesystem::path& to);
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);
// Checks, canonicalises and prepares a root, migrates into it, stores it; returns its text.
// Errors: "path must be absolute", "folder does not exist", "path is not a directory",
// or the OS's text.
Result<std::string> apply_chat_root(const StoreContext& ctx, std::string_view path, bool create_missing,
                                    const std::optional<std::string>& migrate_from);

// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// One function per host command; results are what the command answers.
Result<std::optional<std::string>> desktop_get_chat_root(const StoreContext& ctx);
Result<std::string> desktop_ensure_chat_root(const StoreContext& ctx);
Status desktop_set_chat_root(const StoreContext& ctx, std::string_view path,
                             const std::optional<std::string>& migrate_from);

Result<std::vector<ChatSummary>> desktop_list_chat_summaries(const StoreContext& ctx);

// The listings being read in pages, kept between their pages: the first page answered and,
// once a later page was asked for, the whole list it continues. A listing is let go after its
// last page; the oldest is let go when too many are open. Thread-safe; pages of one listing
// are answered one at a time.
class ChatListings {
 public:
  struct Listing;
  void open(std::string token, std::vector<ChatSummary> first_page, std::optional<std::vector<ChatSummary>> whole);
  std::shared_ptr<Listing> find(std::string_view token) const;
  void close(std::string_view token);

 private:
  static constexpr std::size_t kKept = 4;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<Listing>>> open_;  // oldest first
};

// The same list, newest first, a page of at most `limit` chats at a time (1 to 5000; 100 when
// none), so a window can draw the newest chats before the rest has been read. The first page
// (no cursor) is answered without building every summary: the walk reads each transcript's
// front matter for its time, and only the newest chats are read for their summaries (and their
// titles repaired). A later page continues the whole list, read then, from the cursor; when the
// whole list does not begin with the first page as it was answered (a folder renamed outside
// the application among the older chats, a chat changed in between), the page starts where
// they part, with its offset: whoever gathers the pages keeps what stands before a page's
// offset and replaces the rest. Errors: the listing's, "invalid listing cursor", "chat listing
// expired" (its cursor belongs to a listing let go; list again).
Result<ChatSummaryPage> desktop_list_chat_summary_page(const StoreContext& ctx, ChatListings& listings,
                                                       const std::optional<std::string>& cursor,
                                                       std::optional<std::int32_t> limit);
Result<std::vector<ChatMessage>> desktop_get_chat_messages(const StoreContext& ctx, std::string_view chat_id);
Result<ChatSummary> desktop_create_chat(const StoreContext& ctx, const std::optional<std::string>& preferred_chat_id);
// With `folder_key` (a listed summary's "folderKey"), removes exactly that chat folder, whose
// transcript carries the id or cannot be read. Chat folders found inside the removed one (a
// chat dropped into another's folder) are kept where they are.
Status desktop_delete_chat(const StoreContext& ctx, std::string_view chat_id,
                           const std::optional<std::string>& folder_key = std::nullopt);
// Refuses what the reader would not read back: "invalid message role",
// "invalid message id", "message timestamp out of range".
Result<ChatMessage> desktop_add_chat_message(const StoreContext& ctx, std::string_view chat_id,
                                             const std::optional<std::string>& id, std::string_view role,
                                             std::string_view content, std::int64_t timestamp);
Status desktop_update_chat_message(const StoreContext& ctx, std::string_view chat_id,
                                   std::string_view message_id, std::string_view content);
Status desktop_delete_message_range(const StoreContext& ctx, std::string_view chat_id,
                                    std::string_view from_message_id, std::string_view to_message_id);
Status desktop_delete_messages_from(const StoreContext& ctx, std::string_view chat_id,
                                    std::string_view from_message_id);
// With `folder_key` (a listed summary's "folderKey"), renames exactly that chat folder; when its
// transcript cannot be read, only the folder takes the title's name and the file is left as it is.
Status desktop_touch_chat_meta(const StoreContext& ctx, std::string_view chat_id, std::string_view title,
                               const std::optional<std::string>& folder_key = std::nullopt);

Result<bool> desktop_get_chat_search_enabled(const StoreContext& ctx, std::string_view chat_id);
Status desktop_set_chat_search_enabled(const StoreContext& ctx, std::string_view chat_id, bool enabled);
Result<std::optional<std::string>> desktop_get_chat_search_experience(const StoreContext& ctx,
                                                                      std::string_view chat_id);
Status desktop_set_chat_search_experience(const StoreContext& ctx, std::string_view chat_id,
                                          const std::optional<std::string>& value);
Status desktop_set_chat_schedule_hub(const StoreContext& ctx, std::string_view chat_id, bool hub);
// With `folder_key`, moves exactly that chat folder; when its transcript cannot be read, the
// folder is moved and the file is left as it is (it cannot record the category's settings).
Status desktop_set_chat_category_path(const StoreContext& ctx, std::string_view chat_id,
                                      const std::optional<std::vector<std::string>>& path,
                                      std::optional<bool> manual,
                                      std::optional<std::int32_t> category_auto_at_user_turns,
                                      const std::optional<std::string>& folder_key = std::nullopt);
Result<std::string> desktop_get_conversation_scheduled_state(const StoreContext& ctx, std::string_view chat_id);
Status desktop_set_conversation_scheduled_state(const StoreContext& ctx, std::string_view chat_id,
                                                std::string_view state_json);

}  // namespace quorvel::markdown_chat
