// One running window per application data folder.
//
// The first start holds an exclusive lock (flock) on "instance.lock" in the application data
// folder and listens on a local socket beside it, "instance.sock". A later start with the same
// data folder finds the lock taken, asks the running one over that socket to bring its window
// forward, and ends. Another data folder (another profile, a test's private home) is another
// instance. The lock and the socket are closed when the process ends or replaces itself, so the
// next start takes them over; both descriptors are closed on exec, so child processes never
// hold them. Plain POSIX, without GTK: the window backend wires `accept_activation` to its loop.
#pragma once

#include <filesystem>
#include <optional>

#include "quorvel/result.hpp"
#include "quorvel/unique_fd.hpp"

namespace quorvel::shell {

// The running instance's hold: the lock and the listening socket (non-blocking).
struct InstanceHold {
  UniqueFd lock;
  UniqueFd listener;
};

struct InstanceClaim {
  // Set when this process is the instance for the folder.
  std::optional<InstanceHold> hold;
  // For a later start: whether the running instance answered the request to show its window.
  bool forwarded = false;
};

// How long a later start waits for the running instance to answer.
inline constexpr int kInstanceAnswerSeconds = 10;

// Takes the folder's instance lock, or asks its holder to show its window. Creates the folder
// when it is missing. Fails with the OS's text (a folder that cannot be created, say).
Result<InstanceClaim> claim_instance(const std::filesystem::path& app_data_dir);

// On the running instance, when its listener is readable: accepts one request and answers it.
// True when a later start asked for the window to come forward.
bool accept_activation(int listener_fd);

}  // namespace quorvel::shell
