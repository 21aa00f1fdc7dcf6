/*
 * Checks a target against one of two admission rules and, once it passes, hands it to the opener
 * as a single argument. A refused target returns its error before the runner is touched. Both
 * entry points share one helper, which turns a failed start or a bad ending into the error text.
 */
#include <string>

#include "app/links/external_links.hpp"
#include "quorvel/utf8.hpp"
#include "shell/builtin_plugins.hpp"

namespace quorvel::links {
namespace {

Status run_opener(std::string_view target, ProgramRunner& runner, std::string_view exit_prefix) {
  auto exit = runner.run_and_wait({std::string(kOpenerProgram), std::string(target)});
  if (!exit.ok()) return exit.error();
  if (exit->exited && exit->code == 0) return {};
  return make_error(std::string(exit_prefix) + describe_exit(*exit));
}

}  // namespace

Status desktop_open_external_http_url(std::string_view url, ProgramRunner& runner) {
  const std::string_view trimmed = utf8::trim_white_space(url);
  if (!trimmed.starts_with("https://") && !trimmed.starts_with("http://")) {
    return make_error("only http(s) URLs can be opened");
  }
  return run_opener(trimmed, runner, "open command exited ");
}

bool matches_shell_open_pattern(std::string_view target) { return shell::shell_open_target_allowed(target); }

Status open_external_url(std::string_view target, ProgramRunner& runner) {
  if (!matches_shell_open_pattern(target)) {
    return make_error("the shell opener refuses this target: it must match " + std::string(kShellOpenPattern));
  }
  return run_opener(target, runner, "the system opener exited ");
}

}  // namespace quorvel::links
