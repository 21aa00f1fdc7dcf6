// Helpers shared by the store operations: injected clock, ids and home folder,
// UTF-8 file reads, the "root step" every chat command starts with, and a rename
// that never replaces what is already at the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "markdown_chat/markdown_chat.hpp"

namespace quorvel::markdown_chat::store {

std::int64_t now_ms(const StoreContext& ctx);
std::string new_uuid(const StoreContext& ctx);
// 16 bytes as a version-4 UUID text (the version and variant bits set over them).
std::string uuid_v4_text(unsigned char (&bytes)[16]);
std::optional<std::string> home_dir(const StoreContext& ctx);

// The whole file as UTF-8 text; "stream did not contain valid UTF-8" otherwise.
Result<std::string> read_utf8_file(const std::filesystem::path& path);
// A transcript's text: UTF-8, or decoded from the encoding an editor saved it in
// (`transcript_text_from_bytes`).
Result<std::string> read_transcript_file(const std::filesystem::path& path);

// The configured root, failing with "chat data folder is not configured" when none is set.
Result<std::filesystem::path> configured_root(const StoreContext& ctx);

// Renames `from` to `to` unless something exists at `to` (then EEXIST's text).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// True when anything (even a dangling link) is at the path.
bool entry_exists(const std::filesystem::path& path);

}  // namespace quorvel::markdown_chat::store
