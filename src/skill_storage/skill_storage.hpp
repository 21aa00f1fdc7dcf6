// Skill drafts and local copies of published skills: one "*.skill.md" file per skill key
// under the chat data root ("skills/drafts/<key>.skill.md", "skills/published/<id>.skill.md"),
// a YAML front matter that load reads back and a Markdown body for a person reading the folder.
//
// Callers resolve the chat data root (without one the commands fail with
// "chat data root not configured") and, before a save, prepare the skill folders; every
// function here takes the root as a path. Files are written with a plain write (create or
// truncate). Stateless and thread-safe; two saves of one key must not overlap (the commands
// run one at a time). Failures: the fixed texts below, the YAML reader's message, or the
// operating system's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"

namespace quorvel::skill_storage {

// A draft as the page and the host exchange it.
struct SkillDraftRecordDto {
  std::string title;
  std::string description;
  std::string steps_text;  // one step per line, as typed
  std::optional<std::string> published_skill_id;
  std::optional<std::string> published_semver;
  std::int64_t updated_at = 0;  // milliseconds since the Unix epoch (UTC)
};

// A catalogue skill handed over for the local copy.
struct SkillDetailCacheDto {
  std::string id;
  std::string title;
  std::string description;
  std::vector<std::string> steps;
  std::string semver;
};

// {"title","description","stepsText","publishedSkillId"?,"publishedSemver"?,"updatedAt"}.
nlohmann::ordered_json to_json(const SkillDraftRecordDto& record);

// The readers of the "record" and "skill" arguments: unknown keys are ignored; failures are
// the reader texts ("missing field `title`", "invalid type: ..., expected struct
// SkillDraftRecordDto", ...), which the command layer wraps as invalid arguments.
Result<SkillDraftRecordDto> read_skill_draft_record(const nlohmann::ordered_json& value);
Result<SkillDetailCacheDto> read_skill_detail_cache(const nlohmann::ordered_json& value);

using NowMs = std::function<std::int64_t()>;
// The system clock in milliseconds since the Unix epoch.
std::int64_t system_now_ms();

// The key rule, on the trimmed key: "skill key must not be empty",
// "skill key must not be a relative path segment",
// "skill key must not contain path separators or '..'", "skill key contains illegal characters".
Status validate_skill_key(std::string_view key);

// root/"skills"/"drafts"/<trimmed key>.skill.md; a blank key names the draft "new".
Result<std::filesystem::path> skill_draft_path(const std::filesystem::path& root, std::string_view key);

// The whole file text of a draft. An `updated_at` outside years 1 to 9999 is written as `now`.
std::string render_skill_draft(const SkillDraftRecordDto& record, const NowMs& now = system_now_ms);

// Reads a draft file's text. Failures: "missing yaml frontmatter", "missing yaml end",
// "not a skill draft file", or the YAML reader's message (naming the field).
Result<SkillDraftRecordDto> parse_skill_draft(std::string_view file_text, const NowMs& now = system_now_ms);

// desktop_load_skill_draft: nullopt when the draft path is not a regular file.
Result<std::optional<SkillDraftRecordDto>> load_skill_draft(const std::filesystem::path& root,
                                                            std::string_view draft_key,
                                                            const NowMs& now = system_now_ms);
// desktop_save_skill_draft (after the skill folders are prepared): the key is the record's
// "publishedSkillId", else "new".
Status save_skill_draft(const std::filesystem::path& root, const SkillDraftRecordDto& record,
                        const NowMs& now = system_now_ms);
// desktop_clear_skill_draft: deletes the draft file; nothing when it is not a regular file.
Status clear_skill_draft(const std::filesystem::path& root, std::string_view draft_key);
// desktop_save_skill_published_cache (after the skill folders are prepared).
Status save_skill_published_cache(const std::filesystem::path& root, const SkillDetailCacheDto& skill,
                                  const NowMs& now = system_now_ms);

}  // namespace quorvel::skill_storage
