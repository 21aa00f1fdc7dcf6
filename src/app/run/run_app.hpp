// The host's one way in: configures the shell (plugins, setup hook, managed states, the
// command dispatcher), builds the application context on a thread with an 8 MiB stack,
// builds the shell and runs its event loop. Returns the process's exit status: the loop's
// exit code, or 101 for any start-up failure (its text goes to standard error). When the
// event loop ends, the process ends from inside run_app: MCP children are stopped and
// runtime tasks still waiting on the network are not waited for.
#pragma once

#include <string>
#include <vector>

#include "quorvel/result.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::app {

inline constexpr int kStartupFailureExit = 101;

int run_app(const std::vector<std::string>& argv);

// The setup hook: loads the envelope-signing seed and registers `KivClientState`.
// `fallback_dir` is the build tree's resources folder (development builds only).
Status setup_app(const shell::AppHandle& app, const std::optional<std::filesystem::path>& fallback_dir);

}  // namespace quorvel::app
