// The one atomic, durable file writer of the project.
// write_file_atomically: creates the parent folder, writes a temporary sibling
// (same folder, so the rename stays on one file system), flushes it to disk,
// renames it over the target and flushes the folder. Readers see the old file or
// the new one, never a torn one, even after a crash or a power cut.
// Thread-safe for different targets; two writers of one target: last rename wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"

namespace quorvel {

struct AtomicWriteOptions {
  // Permission bits of the new file (applied at creation, before any byte is written).
  unsigned mode = 0644;
  // Permission bits for parent folders created on the way.
  unsigned dir_mode = 0755;
};

Status write_file_atomically(const std::filesystem::path& target, std::string_view content,
                             const AtomicWriteOptions& options = {});

// The same replacement for the file `name` inside the open folder `dir_fd` (a single name,
// no separator): the temporary sibling is created there without following links, and the
// rename happens within that folder, so a folder swapped for a link cannot redirect it.
// Fails with the operating system's text.
Status write_file_atomically_at(int dir_fd, const std::string& name, std::string_view content,
                                unsigned mode = 0644);

// Replacing the file `name` inside the open folder `dir_fd` in two steps, for a writer that does
// something between them (renames the folder). The temporary file lies in the same folder; its
// name is `temp_prefix`, a hyphen and a random suffix chosen when it is staged (`staged_name`),
// so two writers that reach one folder at once (a file system that cannot lock it, a writer that
// takes no lock) never write into or rename each other's temporary file. Every failure names
// `path_for_errors` (the file's path as the user knows it) and the OS's text.
struct FolderReplacement {
  int dir_fd = -1;
  std::string name;
  std::string temp_prefix;
  std::filesystem::path path_for_errors;
  unsigned new_file_mode = 0644;  // for a file that does not exist yet
  std::string staged_name;        // set by stage_replacement
};

// Step one: the file as it stands decides the new file's permission bits (a new file takes
// `new_file_mode`); a file that grants nobody write permission, or that this process may not
// write, is refused ("Permission denied", or the OS's text such as a read-only file system) and
// left as it is. Then the bytes go to a new temporary file and are flushed to disk. Nothing the
// folder shows under `name` changes; on failure the temporary file is gone again.
Status stage_replacement(FolderReplacement& file, std::string_view content);
// Step two: renames the staged temporary file over the file and flushes the folder.
Status commit_replacement(const FolderReplacement& file);
// Removes a staged temporary file (after a failure between the two steps).
void discard_replacement(const FolderReplacement& file);

// Writes all of `content` to an open descriptor (retrying short writes and EINTR).
// Fails with the operating system's text.
Status write_all(int fd, std::string_view content);

// Reads an open descriptor to its end. Fails with the operating system's text.
Result<std::string> read_all(int fd);

// Reads a whole file. Fails with the operating system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quorvel
