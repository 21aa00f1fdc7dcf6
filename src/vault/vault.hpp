// The vault: text files below the chat data root that the page reads and writes by
// relative path, and the reading of files the user picked or dropped (`PickedFile`).
//
// Every relative path goes through resolve_vault_path, the one sandbox check: it refuses
// absolute paths, "..", "." and empty segments, and resolves the joined path the way the
// kernel will (symbolic links followed, also for parts that do not exist yet: the nearest
// existing ancestor is resolved canonically and the rest appended), so neither a link
// inside the root nor a path that does not exist yet can lead outside the root.
// The file operations then open the path below an open descriptor of the root in one step
// (quorvel/beneath.hpp), following no symbolic link: a folder swapped for a link after the
// check cannot lead them outside, and a link met there fails with "path escapes data root".
//
// All functions are stateless and thread-safe; they take the configured chat data root
// (the caller reads the setting; without one the commands fail with
// "chat data root not configured"). Failures are this module's fixed texts or the
// operating system's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"

namespace quorvel::vault {

// `rel_path` as the file operations open it below the root (both separators separate).
std::filesystem::path path_as_given(std::string_view rel_path);

// The checked, resolved target of `rel_path` below `root`.
// Failures: "path must not be empty", "path must be relative and must not contain '..'",
// "invalid path segment", "path escapes data root".
Result<std::filesystem::path> resolve_vault_path(const std::filesystem::path& root, std::string_view rel_path);

// desktop_vault_list_names: names of the folder's entries (valid Unicode only), sorted by
// bytes; a blank `rel_dir` lists the root; a target that is not a folder gives [].
Result<std::vector<std::string>> list_names(const std::filesystem::path& root, std::string_view rel_dir);
// desktop_vault_read_utf8: the file's text, or nullopt when the target is not a file.
// Text that is not UTF-8 fails with "stream did not contain valid UTF-8".
Result<std::optional<std::string>> read_utf8(const std::filesystem::path& root, std::string_view rel_path);
// desktop_vault_write_utf8: creates missing parent folders and replaces the file's content.
Status write_utf8(const std::filesystem::path& root, std::string_view rel_path, std::string_view content);
// desktop_vault_mkdir: creates the folder and its missing parents; an existing folder is fine.
Status make_dir(const std::filesystem::path& root, std::string_view rel_dir);
// desktop_vault_exists: whether the target's metadata can be read (links followed).
Result<bool> exists(const std::filesystem::path& root, std::string_view rel_path);
// desktop_vault_is_directory: whether the target is a folder.
Result<bool> is_directory(const std::filesystem::path& root, std::string_view rel_path);

// A file handed to the page.
struct PickedFile {
  std::string file_name;
  std::string bytes_base64;
  std::optional<std::string> declared_mime;
};

// {"fileName", "bytesBase64", "declaredMime"?} in this order.
nlohmann::ordered_json to_json(const PickedFile& file);
nlohmann::ordered_json to_json(const std::vector<PickedFile>& files);

// The media type for the path's ending (lower-cased), or nullopt.
std::optional<std::string> declared_mime_for(const std::filesystem::path& path);

// Largest file read_picked_file reads (the page's own budget per attached file is 50 MiB).
inline constexpr std::uint64_t kMaxPickedFileBytes = 64ull * 1024 * 1024;

// Reads one picked file whole. Failures: "not a file: " + path; "file too large: " + path
// + " (limit 64 MiB)"; the operating system's text.
Result<PickedFile> read_picked_file(const std::filesystem::path& path,
                                    std::uint64_t max_bytes = kMaxPickedFileBytes);

// desktop_pick_vault_files after the dialog: every chosen file in order; the first failure
// fails the whole call.
Result<std::vector<PickedFile>> read_chosen_files(const std::vector<std::filesystem::path>& paths,
                                                  std::uint64_t max_bytes = kMaxPickedFileBytes);

// desktop_vault_picks_from_paths: each trimmed, non-empty path must be one the user handed
// over (`is_granted`), else the call fails with "path was not picked or dropped by the user: "
// + path; a file that is too large fails the call too; a granted path that is missing, a
// folder or unreadable is passed over.
Result<std::vector<PickedFile>> picks_from_paths(const std::vector<std::string>& paths,
                                                 const std::function<bool(const std::filesystem::path&)>& is_granted,
                                                 std::uint64_t max_bytes = kMaxPickedFileBytes);

}  // namespace quorvel::vault
