/*
 * Checks both ways of opening an address without starting a program. Each test passes a recording
 * runner in place of the system one, then looks at the returned Status and at the argument vectors
 * the runner was given. Tables of cases drive the admission rules and the wording of the opener's
 * endings; a last test covers the error texts of the shell plugin's opener. A refused target must
 * leave the record empty, since the check comes before the run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/links/external_links.hpp"

namespace quorvel::links {
namespace {

// Records what would have been run and answers with a fixed outcome.
class FakeRunner final : public ProgramRunner {
 public:
  // The default outcome is a clean exit, so tests about admission need not choose one; tests about
  // endings pass their own, including an error for a program that cannot be started.
  explicit FakeRunner(Result<ChildExit> outcome = ChildExit{.exited = true, .code = 0})
      : outcome_(std::move(outcome)) {}
  Result<ChildExit> run_and_wait(const std::vector<std::string>& argv) override {
    // Recorded before answering, so a run that reports a failed start is counted too. The stored
    // outcome is copied out, so repeated calls get the same answer.
    calls.push_back(argv);
    return outcome_;
  }
  std::vector<std::vector<std::string>> calls;

 private:
  Result<ChildExit> outcome_;
};

constexpr const char* kOnlyHttp = "only http(s) URLs can be opened";

struct OpenCase {
  const char* name;
  std::string url;
  std::optional<std::string> opened;  // the opener's argument, or nullopt when refused
};
// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct when a case fails.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class DesktopOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(DesktopOpen, AcceptsOnlyLowerCaseHttpPrefixes) {
  const auto& c = GetParam();
  FakeRunner runner;
  const Status st = desktop_open_external_http_url(c.url, runner);
  if (c.opened) {
    ASSERT_TRUE(st.ok()) << st.error_message();
    // Fatal on a wrong count, because the next line indexes calls[0]. The comparison covers the
    // whole vector, so an extra or split argument fails as well.
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0], (std::vector<std::string>{"xdg-open", *c.opened}));
  } else {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error_message(), kOnlyHttp);
    EXPECT_TRUE(runner.calls.empty()) << "nothing is started for a refused address";
  }
}

// The bare prefix is accepted because only the start of the trimmed text is checked. The
// option-like case is refused for the same reason: it starts with "--help", so the https address
// further on does not count. Blank input trims to nothing and fails like the empty one. The names
// become test name suffixes, so they must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopOpen,
    ::testing::Values(OpenCase{"https", "https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
                      OpenCase{"http", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
                      OpenCase{"trimmed", "  https://example.com/x \n", "https://example.com/x"},
                      OpenCase{"bare_prefix_accepted", "https://", "https://"},
                      OpenCase{"shell_characters_stay_one_argument", "https://a.example/;rm -rf ~ $(id) `id`",
                               "https://a.example/;rm -rf ~ $(id) `id`"},
                      OpenCase{"upper_case_scheme", "HTTPS://EXAMPLE.COM", std::nullopt},
                      OpenCase{"mixed_case_scheme", "Http://example.com", std::nullopt},
                      OpenCase{"mailto", "mailto:someone@example.com", std::nullopt},
                      OpenCase{"file", "file:///etc/passwd", std::nullopt},
                      OpenCase{"javascript", "javascript:alert(1)", std::nullopt},
                      OpenCase{"option_like", "--help https://example.com", std::nullopt},
                      OpenCase{"no_slashes", "https:example.com", std::nullopt},
                      OpenCase{"empty", "", std::nullopt},
                      OpenCase{"blank", "   ", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExitCase {
  const char* name;
  Result<ChildExit> outcome;
  std::string error;  // empty: success
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class DesktopOpenOutcome : public ::testing::TestWithParam<ExitCase> {};

// The address is fixed and admissible, so the result depends only on the outcome given to the
// runner.
TEST_P(DesktopOpenOutcome, ReportsHowTheOpenerEnded) {
  const auto& c = GetParam();
  FakeRunner runner(c.outcome);
  const Status st = desktop_open_external_http_url("https://example.com", runner);
  if (c.error.empty()) {
    EXPECT_TRUE(st.ok()) << st.error_message();
  } else {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error_message(), c.error);
  }
}

// The signal case carries code 0 but exited false, so a zero code alone must not pass for success.
// 0xC0000005 is stored as a negative int and must come back as the same hexadecimal digits. The
// failed start shows that the system's text is passed on without the "open command exited" prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopOpenOutcome,
    ::testing::Values(ExitCase{"success", ChildExit{.exited = true, .code = 0}, ""},
                      ExitCase{"status_1", ChildExit{.exited = true, .code = 1}, "open command exited exit code: 1"},
                      ExitCase{"status_4", ChildExit{.exited = true, .code = 4}, "open command exited exit code: 4"},
                      ExitCase{"highest_bit_set", ChildExit{.exited = true, .code = static_cast<int>(0xC0000005u)},
                               "open command exited exit code: 0xc0000005"},
                      ExitCase{"signal", ChildExit{.exited = false, .code = 0, .signal = 9},
                               "open command exited signal: 9 (SIGKILL)"},
                      ExitCase{"cannot_start", make_error("No such file or directory"), "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PatternCase {
  const char* name;
  std::string target;
  bool allowed;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class ShellOpenPattern : public ::testing::TestWithParam<PatternCase> {};

// Each case is checked twice, through the bare predicate and through the opener itself, so the two
// cannot drift apart.
TEST_P(ShellOpenPattern, DecidesLikeTheOpenerPattern) {
  const auto& c = GetParam();
  EXPECT_EQ(matches_shell_open_pattern(c.target), c.allowed);
  FakeRunner runner;
  const Status st = open_external_url(c.target, runner);
  if (c.allowed) {
    ASSERT_TRUE(st.ok()) << st.error_message();
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0], (std::vector<std::string>{"xdg-open", c.target})) << "passed on as is";
  } else {
    ASSERT_FALSE(st.ok());
    // The pattern is spelled out here rather than taken from kShellOpenPattern, so a change to the
    // constant shows up as a changed error text.
    EXPECT_EQ(st.error_message(),
              "the shell opener refuses this target: it must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    EXPECT_TRUE(runner.calls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellOpenPattern,
    ::testing::Values(PatternCase{"https", "https://example.com/path", true},
                      PatternCase{"http_two_chars", "http://ab", true},
                      PatternCase{"mailto", "mailto:someone@example.com", true},
                      PatternCase{"tel_digits", "tel:5551234", true},
                      PatternCase{"underscore_is_word", "https://_x", true},
                      PatternCase{"unicode_letter_host", "https://日本.jp", true},
                      PatternCase{"line_feed_after_two_chars", "https://ab\n", true},
                      // The pattern is case-sensitive: an upper-case scheme is refused here,
                      // just as by desktop_open_external_http_url.
                      PatternCase{"upper_case_scheme", "HTTPS://EXAMPLE.COM", false},
                      PatternCase{"mixed_case_scheme", "Https://example.com", false},
                      PatternCase{"one_char_after_scheme", "https://a", false},
                      PatternCase{"bare_scheme", "https://", false},
                      PatternCase{"tel_plus", "tel:+15551234", false},
                      PatternCase{"non_word_first", "https://-x.example", false},
                      PatternCase{"line_feed_second", "https://a\nb", false},
                      PatternCase{"leading_space", " https://example.com", false},
                      PatternCase{"file", "file:///etc/passwd", false},
                      PatternCase{"javascript", "javascript:alert(1)", false},
                      PatternCase{"data", "data:text/html,hi", false},
                      PatternCase{"empty", "", false},
                      PatternCase{"ill_formed_utf8", "https://\xff\xfe", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The two endings differ in form: a non-zero exit gets this opener's own prefix, "the system
// opener exited ", while a failed start returns the system's text alone.
TEST(ShellOpen, ReportsAFailedOpener) {
  FakeRunner exits_3(ChildExit{.exited = true, .code = 3});
  const Status st = open_external_url("https://example.com", exits_3);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_message(), "the system opener exited exit code: 3");
  FakeRunner missing(make_error("No such file or directory"));
  EXPECT_EQ(open_external_url("https://example.com", missing).error_message(), "No such file or directory");
}

}  // namespace
}  // namespace quorvel::links
