#include <glib.h>

#include <string>

#include "app/links/external_links.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::links {
namespace {

// The code point at the front of `text` and its length in bytes; false when ill-formed.
bool next_code_point(std::string_view text, gunichar* cp, std::size_t* len) {
  if (text.empty()) return false;
  const char* start = text.data();
  const gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
  *cp = c;
  *len = static_cast<std::size_t>(g_utf8_next_char(start) - start);
  return true;
}

// A word character as regular expressions with Unicode classes see it: letters, marks,
// decimal digits, letter numbers, connector punctuation and the two join controls.
bool is_word_char(gunichar c) {
  if (c == 0x200C || c == 0x200D) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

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

bool matches_shell_open_pattern(std::string_view target) {
  std::string_view rest;
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (target.starts_with(scheme)) {
      rest = target.substr(scheme.size());
      break;
    }
  }
  if (rest.data() == nullptr) return false;
  // One word character, then at least one more character that is not a line feed: the
  // word run can always stop after its first character and leave the rest to ".+".
  gunichar first = 0, second = 0;
  std::size_t first_len = 0, second_len = 0;
  if (!next_code_point(rest, &first, &first_len) || !is_word_char(first)) return false;
  if (!next_code_point(rest.substr(first_len), &second, &second_len)) return false;
  return second != '\n';
}

Status open_external_url(std::string_view target, ProgramRunner& runner) {
  if (!matches_shell_open_pattern(target)) {
    return make_error("the shell opener refuses this target: it must match " + std::string(kShellOpenPattern));
  }
  return run_opener(target, runner, "the system opener exited ");
}

}  // namespace quorvel::links
