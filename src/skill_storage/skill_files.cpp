/*
 * Stores skill drafts and cached published skills as Markdown files with a YAML head, under
 * "skills/drafts" and "skills/published" below a root folder. Saving turns a key into a checked
 * relative path, renders the record to text and writes it atomically; loading takes the same path
 * back through the read, the UTF-8 check and the parser. Only the YAML head is read back, so the
 * Markdown body is output for people. No state is kept between calls: the root and the clock come
 * in as arguments.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "quorvel/atomic_file.hpp"
#include "quorvel/beneath.hpp"
#include "quorvel/unique_fd.hpp"
#include "quorvel/utf8.hpp"
#include "skill_storage.hpp"
#include "skill_time.hpp"
#include "skill_yaml.hpp"

namespace quorvel::skill_storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileSuffix = ".skill.md";

// "stepsText" split at line feeds (a CR before the LF belongs to the break), each line
// trimmed, empty lines dropped.
std::vector<std::string> split_steps(std::string_view text) {
  std::vector<std::string> steps;
  std::size_t start = 0;
  for (;;) {
    const auto lf = text.find('\n', start);
    // On the last line lf is npos, and the huge count this gives is clamped by substr to the rest
    // of the text. "mix\r\n\n bake" yields "mix" and "bake".
    std::string_view line = text.substr(start, lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = utf8::trim_white_space(line);
    if (!trimmed.empty()) steps.emplace_back(trimmed);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return steps;
}

// ENOTDIR counts as absent because a path that runs through a plain file cannot lead to a stored
// file either.
bool is_absent(int err) { return err == ENOENT || err == ENOTDIR; }

// Replaces the file `rel` below `root` with `content` atomically (a crash leaves the old
// draft or the new one, never a cut one); missing folders are created. The folder is opened
// below the root's descriptor without following links.
Status write_plain(const fs::path& root, const fs::path& rel, std::string_view content) {
  std::error_code ec;
  // The error code is not examined: if the root is still missing, open_folder fails next and its
  // error is the one reported.
  fs::create_directories(root, ec);
  auto root_fd = open_folder(root);
  if (!root_fd) return beneath_error(root_fd.error());
  auto parent = make_folders_beneath(root_fd->get(), rel.parent_path());
  if (!parent) return beneath_error(parent.error());
  const std::string name = rel.filename().string();
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes the call describe the link itself; without it S_ISLNK could never be
  // true. A failed call, as for a file that does not exist yet, falls through to the write.
  if (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return beneath_error(ELOOP);
  }
  return write_file_atomically_at(parent->get(), name, content);
}

// The text of the regular file `rel` below `root`; nullopt when it is absent or not a file.
Result<std::optional<std::string>> read_plain(const fs::path& root, const fs::path& rel) {
  auto root_fd = open_folder(root);
  if (!root_fd) {
    if (is_absent(root_fd.error())) return std::optional<std::string>{};
    return beneath_error(root_fd.error());
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then checked
  // on the open descriptor, so the file checked is the file read.
  auto fd = open_beneath(root_fd->get(), rel, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (is_absent(fd.error())) return std::optional<std::string>{};
    return beneath_error(fd.error());
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return make_error(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
  auto text = read_all(fd->get());
  if (!text.ok()) return text.error();
  return std::optional<std::string>(std::move(text).value());
}

// Removes the regular file `rel` below `root`; anything else, or nothing, is left alone.
Status remove_plain(const fs::path& root, const fs::path& rel) {
  auto root_fd = open_folder(root);
  // A missing folder means there is nothing to remove and counts as success, so clearing twice is
  // fine.
  if (!root_fd) return is_absent(root_fd.error()) ? Status{} : Status(beneath_error(root_fd.error()));
  auto parent = open_beneath(root_fd->get(), rel.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!parent) return is_absent(parent.error()) ? Status{} : Status(beneath_error(parent.error()));
  const std::string name = rel.filename().string();
  struct stat st {};
  if (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
  // ENOENT here means the file vanished after the check above, which is the wanted result anyway.
  if (::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT) return make_error(std::strerror(errno));
  return {};
}

// "skills/<folder>/<key>.skill.md" for a valid key.
Result<fs::path> skill_file_path(std::string_view folder, std::string_view key) {
  // The check must precede the join: an absolute right-hand operand would make the path operator
  // drop "skills" and the folder altogether.
  if (auto st = validate_skill_key(key); !st) return st.error();
  return fs::path("skills") / folder / (std::string(key) + std::string(kFileSuffix));
}

// The draft file of `key` below the root (a blank key is the draft "new").
Result<fs::path> draft_path(std::string_view key) {
  // Blank keys and the literal key "new" share one file, and " abc " maps to
  // "skills/drafts/abc.skill.md".
  std::string_view trimmed = utf8::trim_white_space(key);
  if (trimmed.empty()) trimmed = "new";
  return skill_file_path("drafts", trimmed);
}

}  // namespace

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Absent optionals are left out instead of written as null. The key names match those
// read_skill_draft_record accepts, so the output can be read back.
nlohmann::ordered_json to_json(const SkillDraftRecordDto& r) {
  nlohmann::ordered_json j;
  j["title"] = r.title;
  j["description"] = r.description;
  j["stepsText"] = r.steps_text;
  if (r.published_skill_id) j["publishedSkillId"] = *r.published_skill_id;
  if (r.published_semver) j["publishedSemver"] = *r.published_semver;
  j["updatedAt"] = r.updated_at;
  return j;
}

Status validate_skill_key(std::string_view key) {
  if (key.empty()) return make_error("skill key must not be empty");
  // A single "." would pass both later checks, so it needs this one. Names with inner dots such as
  // "a.b" are allowed, but "a..b" is refused below.
  if (key == "." || key == "..") return make_error("skill key must not be a relative path segment");
  if (key.find("..") != std::string_view::npos || key.find('/') != std::string_view::npos ||
      key.find('\\') != std::string_view::npos || key.find('\0') != std::string_view::npos) {
    return make_error("skill key must not contain path separators or '..'");
  }
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return make_error("skill key contains illegal characters");
  }
  return {};
}

Result<fs::path> skill_draft_path(const fs::path& root, std::string_view key) {
  auto rel = draft_path(key);
  if (!rel.ok()) return rel.error();
  return root / *rel;
}

// Steps are normalised once by split_steps, and that list feeds both the YAML and the numbered
// list, so the two agree.
std::string render_skill_draft(const SkillDraftRecordDto& record, const NowMs& now) {
  SkillDraftYaml yaml;
  yaml.title = record.title;
  yaml.description = record.description;
  yaml.steps = split_steps(record.steps_text);
  yaml.published_skill_id = record.published_skill_id;
  yaml.published_semver = record.published_semver;
  auto when = format_updated_at(record.updated_at);
  // A time that cannot be formatted is replaced by the current one, and by the epoch text if that
  // fails as well, so the field is always filled.
  yaml.updated_at = when ? *when : format_updated_at(now()).value_or("1970-01-01T00:00:00+00:00");

  std::string out = "---\n";
  out += write_skill_draft_yaml(yaml);
  out += "---\n\n";
  const std::string_view title = utf8::trim_white_space(record.title);
  // The substitute title appears in the heading only; the YAML keeps the title as given, even when
  // blank.
  out += "# " + std::string(title.empty() ? std::string_view("Skill draft") : title) + "\n\n";
  const std::string_view description = utf8::trim_white_space(record.description);
  if (!description.empty()) out += std::string(description) + "\n\n";
  if (!yaml.steps.empty()) {
    out += "## Steps\n\n";
    for (std::size_t i = 0; i < yaml.steps.size(); ++i) out += std::to_string(i + 1) + ". " + yaml.steps[i] + "\n";
    out += "\n";
  }
  return out;
}

Result<SkillDraftRecordDto> parse_skill_draft(std::string_view file_text, const NowMs& now) {
  std::string_view text = utf8::trim_white_space(file_text);
  // rfind with position 0 is a prefix test: it looks at the start and does not search further.
  if (text.rfind("---", 0) != 0) return make_error("missing yaml frontmatter");
  while (text.rfind("---", 0) == 0) text.remove_prefix(3);
  // The end is trimmed already, so this trims the leading white space only.
  text = utf8::trim_white_space(text);
  // The closing marker needs a line feed before it in the trimmed text. An empty head, "---\n---",
  // loses that line feed to the trimming and is reported as a missing end.
  const auto close = text.find("\n---");
  if (close == std::string_view::npos) return make_error("missing yaml end");
  auto yaml = read_skill_draft_yaml(text.substr(0, close));
  if (!yaml.ok()) return yaml.error();
  if (yaml->quorvel_skill_draft != 1) return make_error("not a skill draft file");

  SkillDraftRecordDto record;
  record.title = std::move(yaml->title);
  record.description = std::move(yaml->description);
  for (std::size_t i = 0; i < yaml->steps.size(); ++i) {
    // The separator goes between steps, not after the last: "mix" and "bake" become "mix\nbake",
    // which split_steps turns back into the same two.
    if (i != 0) record.steps_text += "\n";
    record.steps_text += yaml->steps[i];
  }
  record.published_skill_id = std::move(yaml->published_skill_id);
  record.published_semver = std::move(yaml->published_semver);
  // The argument of value_or is evaluated first, so the clock is called even when the stored time
  // parses.
  record.updated_at = parse_rfc3339_ms(yaml->updated_at).value_or(now());
  return record;
}

// Three outcomes must be told apart: an error for a bad key, a failed read or a malformed file,
// nullopt when no regular file is there, and otherwise the record.
Result<std::optional<SkillDraftRecordDto>> load_skill_draft(const fs::path& root, std::string_view draft_key,
                                                            const NowMs& now) {
  auto path = draft_path(draft_key);
  if (!path.ok()) return path.error();
  auto text = read_plain(root, *path);
  if (!text.ok()) return text.error();
  if (!text->has_value()) return std::optional<SkillDraftRecordDto>{};
  if (!utf8::is_valid(**text)) return make_error("stream did not contain valid UTF-8");
  auto record = parse_skill_draft(**text, now);
  if (!record.ok()) return record.error();
  return std::optional<SkillDraftRecordDto>(std::move(record).value());
}

Status save_skill_draft(const fs::path& root, const SkillDraftRecordDto& record, const NowMs& now) {
  // The published id picks the file, and a record without one goes to "new". Saving under an id
  // leaves an existing "new" draft in place. The temporary string lives until draft_path returns,
  // and the resulting path holds its own copy.
  auto path = draft_path(record.published_skill_id.value_or("new"));
  if (!path.ok()) return path.error();
  return write_plain(root, *path, render_skill_draft(record, now));
}

Status clear_skill_draft(const fs::path& root, std::string_view draft_key) {
  auto path = draft_path(draft_key);
  if (!path.ok()) return path.error();
  return remove_plain(root, *path);
}

Status save_skill_published_cache(const fs::path& root, const SkillDetailCacheDto& skill, const NowMs& now) {
  SkillDraftRecordDto record;
  record.title = skill.title;
  record.description = skill.description;
  // Joining the steps lets the draft renderer be reused, which splits them again: a step
  // "mix\nstir" is stored as two, and blank steps disappear.
  for (std::size_t i = 0; i < skill.steps.size(); ++i) {
    if (i != 0) record.steps_text += "\n";
    record.steps_text += skill.steps[i];
  }
  record.published_skill_id = skill.id;
  record.published_semver = skill.semver;
  // This is the time of caching, as the incoming skill carries no time of its own.
  record.updated_at = now();
  // Unlike a draft, a blank id has no fallback name and fails validation. Trimming affects the
  // file name only; the YAML keeps the id as given.
  auto path = skill_file_path("published", utf8::trim_white_space(skill.id));
  if (!path.ok()) return path.error();
  return write_plain(root, *path, render_skill_draft(record, now));
}

}  // namespace quorvel::skill_storage
