// The pieces of the chat list shared by the whole listing and the listing read in pages: what
// one chat folder gives the list, the titles that renamed folders ask for, and the order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_chat/markdown_chat.hpp"

namespace quorvel::markdown_chat::listing {

struct ListedChat {
  ChatSummary summary;
  std::optional<std::string> wanted_title;  // the title the folder's name asks for, if it differs
  std::filesystem::path folder;             // the chat folder
  std::size_t walk_index = 0;               // place in the walk's order (ties keep it)
};
using ListedChats = std::vector<std::shared_ptr<ListedChat>>;

// The id a chat folder that cannot be read is listed under: the id its name carries in full
// ("new-chat--<id>", or the id alone), in the name's letter case; otherwise an id made from the
// folder's path, the same at every listing.
std::string id_named_by_folder(const std::filesystem::path& folder);

// What the list keeps of the chat folder `parent` / `name` whose transcript is open as `fd`
// (`size` bytes when the walk found it). A transcript that gives no summary is listed under
// its folder's name, with the reader's reason as its problem.
std::shared_ptr<ListedChat> listed_of(int fd, const std::filesystem::path& parent, std::string_view name,
                                      std::int64_t size);

// A chat folder whose transcript could not be opened: listed under its folder's name with the
// system's text, or null when the file has become readable (or is gone) since.
std::shared_ptr<ListedChat> unreadable_listed_of(const std::filesystem::path& parent, std::string_view name);

// The time a transcript's summary will have, from its front matter in the first bytes of `fd`
// (written as the writer writes it: LF line ends), or none when those do not settle it. A
// transcript that gives no summary is listed by its file's time, which this does not tell.
std::optional<std::int64_t> updated_at_from_start(int fd);

// Writes the titles that renamed folders ask for, each under the chat's lock; a written title
// moves the chat's time to now. A chat whose folder moved meanwhile keeps its title.
void repair_titles_from_folders(const StoreContext& ctx, const ListedChats& listed);

// Gives a folder key to every chat whose id the list holds more than once, and to every chat
// whose transcript cannot be read.
void mark_folders(ListedChats& listed, const std::filesystem::path& chats_dir);

// Newest first; equal times in the walk's order.
void sort_newest_first(ListedChats& listed);

// Every chat below `chats_dir`, read several at once, titles repaired, newest first. Fails as
// the walk fails, before anything is written.
Result<std::vector<ChatSummary>> list_every_chat(const StoreContext& ctx, const std::filesystem::path& chats_dir);

}  // namespace quorvel::markdown_chat::listing
