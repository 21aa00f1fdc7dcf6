// The readers of the two record arguments, with the shared record-reading rules and texts.
#include <array>
#include <limits>

#include "record_reader/record_reader.hpp"
#include "skill_storage.hpp"

namespace quorvel::skill_storage {
namespace {

using Json = nlohmann::ordered_json;
namespace rr = record_reader;

// Accepts whole numbers only: a float such as 1.0 is a type error. The first test must exclude
// unsigned values because the JSON library reports those as integers too, and a direct get to a
// signed type would wrap a large one to a negative number.
Result<std::int64_t> read_i64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    // The comparison is made in the unsigned type, before the cast below. 9223372036854775807
    // passes, while 9223372036854775808 is an invalid value rather than an invalid type.
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return rr::invalid_value(value, "i64");
    }
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return rr::invalid_type(value, "i64");
}

// An optional text: absent or null is none.
Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = rr::read_text(value);
  if (!text.ok()) return text.error();
  return std::optional<std::string>(std::move(text).value());
}

}  // namespace

Result<SkillDraftRecordDto> read_skill_draft_record(const Json& value) {
  // The callback below switches on the position of a field in this array, so reordering or
  // inserting an entry means renumbering the cases too.
  static constexpr std::array<rr::RecordField, 6> kFields = {{{"title", true},
                                                              {"description", true},
                                                              {"stepsText", true},
                                                              {"publishedSkillId", false},
                                                              {"publishedSemver", false},
                                                              {"updatedAt", true}}};
  static constexpr rr::RecordShape kShape{"SkillDraftRecordDto", kFields, 6};
  SkillDraftRecordDto record;
  auto status = rr::read_record(value, kShape, [&](std::size_t index, const Json& field) -> Status {
    switch (index) {
      case 0:
      case 1:
      case 2: {
        auto text = rr::read_text(field);
        if (!text.ok()) return text.error();
        (index == 0 ? record.title : index == 1 ? record.description : record.steps_text) = std::move(*text);
        return {};
      }
      case 3:
      case 4: {
        // A null field ends up as nullopt, while an empty text stays a present but empty value.
        auto text = read_optional_text(field);
        if (!text.ok()) return text.error();
        (index == 3 ? record.published_skill_id : record.published_semver) = std::move(*text);
        return {};
      }
      // Index 5, "updatedAt", is the one position left for this branch.
      default: {
        auto when = read_i64(field);
        if (!when.ok()) return when.error();
        record.updated_at = *when;
        return {};
      }
    }
  });
  // A failed field leaves the record partly filled, so the error is returned in its place.
  if (!status.ok()) return status.error();
  return record;
}

Result<SkillDetailCacheDto> read_skill_detail_cache(const Json& value) {
  static constexpr std::array<rr::RecordField, 5> kFields = {
      {{"id", true}, {"title", true}, {"description", true}, {"steps", true}, {"semver", true}}};
  static constexpr rr::RecordShape kShape{"SkillDetailCacheDto", kFields, 5};
  SkillDetailCacheDto skill;
  auto status = rr::read_record(value, kShape, [&](std::size_t index, const Json& field) -> Status {
    if (index == 3) {
      // The test has to come before the loop: iterating a JSON object would visit its values, and
      // a lone text would be visited as one element, so both could pass as steps.
      if (!field.is_array()) return rr::invalid_type(field, "a sequence");
      for (const auto& step : field) {
        auto text = rr::read_text(step);
        if (!text.ok()) return text.error();
        // Steps keep their order and are stored as they came; empty ones are not dropped here.
        skill.steps.push_back(std::move(*text));
      }
      return {};
    }
    // Index 3 has returned above, so what remains is text and can be read once before the switch.
    // The default case is therefore index 4, "semver".
    auto text = rr::read_text(field);
    if (!text.ok()) return text.error();
    switch (index) {
      case 0: skill.id = std::move(*text); break;
      case 1: skill.title = std::move(*text); break;
      case 2: skill.description = std::move(*text); break;
      default: skill.semver = std::move(*text); break;
    }
    return {};
  });
  if (!status.ok()) return status.error();
  return skill;
}

}  // namespace quorvel::skill_storage
