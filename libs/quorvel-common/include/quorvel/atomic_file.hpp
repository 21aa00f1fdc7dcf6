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

// Writes all of `content` to an open descriptor (retrying short writes and EINTR).
// Fails with the operating system's text.
Status write_all(int fd, std::string_view content);

// Reads an open descriptor to its end. Fails with the operating system's text.
Result<std::string> read_all(int fd);

// Reads a whole file. Fails with the operating system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quorvel
