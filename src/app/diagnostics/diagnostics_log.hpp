// The host half of the diagnostics log: lines the page records are appended to
// "quorvel-diagnostics.log" in the application data folder, so they survive a cleared web
// storage. The file is only ever appended to (no rotation, header or timestamp of ours).
//
// Each append writes the line and one line feed with a single write on a file opened for
// appending, so a line is never split by another append. Failures carry the operating
// system's text. Called on the event-loop thread; safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "quorvel/result.hpp"

namespace quorvel::diagnostics {

inline constexpr std::string_view kDiagnosticsLogFileName = "quorvel-diagnostics.log";

// Creates `app_data_dir` with all missing parents, then appends `line` and "\n" to the log
// file there, creating the file (mode 0600) when missing and never truncating it.
Status append_diagnostics_line(const std::filesystem::path& app_data_dir, std::string_view line);

// The body of `desktop_append_diagnostics_line`.
inline Status desktop_append_diagnostics_line(const std::filesystem::path& app_data_dir, std::string_view line) {
  return append_diagnostics_line(app_data_dir, line);
}

}  // namespace quorvel::diagnostics
