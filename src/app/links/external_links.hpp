// Opening web addresses outside the application, in the user's browser, through the
// system's URL opener program ("xdg-open"), run directly with an argument vector (never
// through a shell) and waited for.
//
// Two entry points with different admission rules:
// - desktop_open_external_http_url: the page's own command. Accepts only a trimmed address
//   that begins with exactly "http://" or "https://" (lower case, byte for byte).
// - open_external_url: the shell plugin's opener ("plugin:shell|open"). Accepts a target
//   that matches the opener pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ as is
//   (case-sensitive, not trimmed; \w is a Unicode word character, . any character but a
//   line feed).
//
// Both block the calling thread until the opener exits. The program runner is injectable
// so that tests can check the argument vector without starting anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/child_process.hpp"
#include "quorvel/result.hpp"

namespace quorvel::links {

inline constexpr std::string_view kOpenerProgram = "xdg-open";
inline constexpr std::string_view kShellOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Runs a program and waits for it.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs argv[0] (a bare name is looked up in PATH) with argv[1..] as its arguments, no
  // shell in between, standard streams on /dev/null, and waits until it ends. Fails with
  // the operating system's text when it cannot be started.
  virtual Result<ChildExit> run_and_wait(const std::vector<std::string>& argv) = 0;
};

// The real runner (posix_spawnp). Thread-safe.
ProgramRunner& system_program_runner();

// How a program ended, as the error texts give it: "exit code: 1"; a code with its highest
// bit set in hexadecimal ("exit code: 0xc0000005"); "signal: 9 (SIGKILL)" for a signal.
std::string describe_exit(const ChildExit& exit);

// The body of `desktop_open_external_http_url`. Errors: "only http(s) URLs can be opened";
// "open command exited {}" with describe_exit; the operating system's text when the opener
// cannot be started.
Status desktop_open_external_http_url(std::string_view url, ProgramRunner& runner = system_program_runner());

// Whether the shell plugin's opener accepts `target` (the pattern above).
bool matches_shell_open_pattern(std::string_view target);

// The shell plugin's opener ("plugin:shell|open" with `path` and no `with` program).
// Errors: "the shell opener refuses this target: it must match " + the pattern; the
// operating system's text when the opener cannot be started; "the system opener exited {}"
// with describe_exit.
Status open_external_url(std::string_view target, ProgramRunner& runner = system_program_runner());

}  // namespace quorvel::links
