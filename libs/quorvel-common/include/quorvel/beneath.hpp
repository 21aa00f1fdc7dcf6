// Files below a folder, opened so that nothing outside it can be reached: each path is
// resolved and opened relative to an open descriptor of the folder in one step, and no
// component may be a symbolic link or lead above the folder. A folder inside that another
// local writer (a sync client, say) swaps for a link between a check and an open cannot
// lead reads or writes elsewhere.
//
// Uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else a
// component-by-component openat walk with O_NOFOLLOW. Failures carry the errno value:
// ELOOP for a symbolic link on the way, EXDEV for a path leading above the folder, else
// what the kernel reported (ENOENT, ENOTDIR, ...).
#pragma once

#include <sys/types.h>

#include <cerrno>

#include <filesystem>

#include "quorvel/expected.hpp"
#include "quorvel/result.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel {

// An O_PATH descriptor of the folder `dir` (links in `dir` itself are followed).
Expected<UniqueFd, int> open_folder(const std::filesystem::path& dir);

// Opens `rel` (relative, no "." or ".." components) below the folder `dir_fd` with the
// open(2) `flags` (O_CLOEXEC and O_NOFOLLOW are added) and `mode`.
Expected<UniqueFd, int> open_beneath(int dir_fd, const std::filesystem::path& rel, int flags, mode_t mode = 0);

// The component-by-component walk that open_beneath falls back to without openat2 (for tests).
Expected<UniqueFd, int> open_beneath_by_walk(int dir_fd, const std::filesystem::path& rel, int flags, mode_t mode = 0);

// Creates the missing folders of `rel` below `dir_fd` (mode 0755) and returns an O_PATH
// descriptor of the last one; an empty `rel` gives `dir_fd` itself again.
Expected<UniqueFd, int> make_folders_beneath(int dir_fd, const std::filesystem::path& rel);

// True for the errno values that mean the path left the folder or met a link on the way.
inline bool escapes_folder(int err) { return err == ELOOP || err == EXDEV; }

// The error text of a failed call above: "path escapes data root" for escapes_folder,
// else the operating system's text.
Error beneath_error(int err);

}  // namespace quorvel
