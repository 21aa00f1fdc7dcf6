// The drafts' YAML front matter (`SkillDraftYaml`): the writer (block mapping, keys at
// column 0, plain scalars where YAML reads them back as the same text) and the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/result.hpp"

namespace quorvel::skill_storage {

struct SkillDraftYaml {
  std::uint8_t quorvel_skill_draft = 1;
  std::string title;
  std::string description;
  std::vector<std::string> steps;
  std::optional<std::string> published_skill_id;
  std::optional<std::string> published_semver;
  std::string updated_at;
};

// One scalar in block context: plain, single-quoted, double-quoted with escapes, or a
// literal block (for text with line breaks; `indent` is the column of the owning key or dash).
std::string yaml_scalar(std::string_view text);

std::string write_skill_draft_yaml(const SkillDraftYaml& draft);

// Errors: the YAML parser's message, "missing field `x`", "duplicate field `x`",
// "invalid type: ..., expected ..." (the record is named "struct SkillDraftYaml").
Result<SkillDraftYaml> read_skill_draft_yaml(std::string_view yaml);

}  // namespace quorvel::skill_storage
