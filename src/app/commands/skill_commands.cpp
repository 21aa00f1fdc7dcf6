// Glue of the four skill commands: the chat data root is read again on every call,
// the skill folders are prepared before a save, and the two record arguments are read
// by the skill store's record readers.
#include <optional>
#include <string>

#include "app/dispatcher/command_body.hpp"
#include "app/commands/chat_root_lookup.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "skill_storage/skill_storage.hpp"

namespace quorvel::app {
namespace {

using skill_storage::SkillDetailCacheDto;
using skill_storage::SkillDraftRecordDto;

// Used by the save and clear commands, whose only news is success: that becomes JSON null, and a
// failure keeps its error.
CommandResult null_or_error(const Status& status) {
  if (!status.ok()) return status.error();
  return Json(nullptr);
}

}  // namespace

void bind_skill_commands(CommandBodies& bodies) {
  // A reader is tied to one command and one parameter key. The type named here must be the one the
  // body later asks for with call.record, because read_argument keeps a record as plain JSON when
  // it is given no reader.
  bodies.record_reader<SkillDraftRecordDto>("desktop_save_skill_draft", "record", skill_storage::read_skill_draft_record);
  bodies.record_reader<SkillDetailCacheDto>("desktop_save_skill_published_cache", "skill", skill_storage::read_skill_detail_cache);

  bodies.bind("desktop_load_skill_draft", [](CommandCall& call) -> CommandResult {
    auto root = configured_chat_root(call);
    if (!root.ok()) return root.error();
    auto draft = skill_storage::load_skill_draft(*root, call.text("draftKey"));
    if (!draft.ok()) return draft.error();
    // A draft that does not exist is answered with null and not with an error. After this test the
    // double dereference below is valid: the first opens the Result, the second the optional.
    if (!draft->has_value()) return Json(nullptr);
    return skill_storage::to_json(**draft);
  });
  bodies.bind("desktop_save_skill_draft", [](CommandCall& call) -> CommandResult {
    auto root = configured_chat_root(call);
    if (!root.ok()) return root.error();
    // The folders must exist before the save writes into them, so a failure here ends the command
    // with nothing saved.
    if (auto dirs = markdown_chat::ensure_skill_dirs(*root); !dirs) return dirs.error();
    return null_or_error(skill_storage::save_skill_draft(*root, call.record<SkillDraftRecordDto>("record")));
  });
  bodies.bind("desktop_clear_skill_draft", [](CommandCall& call) -> CommandResult {
    auto root = configured_chat_root(call);
    if (!root.ok()) return root.error();
    // Clearing does not prepare the skill folders first, so this command creates none by itself.
    return null_or_error(skill_storage::clear_skill_draft(*root, call.text("draftKey")));
  });
  bodies.bind("desktop_save_skill_published_cache", [](CommandCall& call) -> CommandResult {
    auto root = configured_chat_root(call);
    if (!root.ok()) return root.error();
    // Same order as for the draft: root, folders, then the write, each step returning its own
    // error before the next one starts.
    if (auto dirs = markdown_chat::ensure_skill_dirs(*root); !dirs) return dirs.error();
    return null_or_error(
        skill_storage::save_skill_published_cache(*root, call.record<SkillDetailCacheDto>("skill")));
  });
}

}  // namespace quorvel::app
