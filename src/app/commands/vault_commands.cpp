// Glue of the eight vault and picker commands. The six vault commands work below the
// configured chat data root (read again on every call); the two pickers read files the
// user chose in the dialog, or dropped/picked earlier in this run.
#include <optional>
#include <string>

#include "app/dispatcher/command_body.hpp"
#include "app/commands/chat_root_lookup.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "vault/vault.hpp"

namespace quorvel::app {
namespace {

// Runs a vault command's body with the chat root, or replies with the lookup error without calling
// it. The body runs to its end before this returns, so the lambdas below may capture the call by
// reference and use the root, which is a local here.
template <typename Body>
CommandResult in_vault(const CommandCall& call, Body&& body) {
  auto root = configured_chat_root(call);
  if (!root.ok()) return root.error();
  return body(*root);
}

// For the vault commands that only change something: success is JSON null, failure is the error
// itself.
CommandResult null_or_error(const Status& status) {
  if (!status.ok()) return status.error();
  return Json(nullptr);
}

}  // namespace

void bind_vault_commands(CommandBodies& bodies) {
  bodies.bind("desktop_vault_list_names", [](CommandCall& call) -> CommandResult {
    return in_vault(call, [&](const std::filesystem::path& root) -> CommandResult {
      // Only the path relative to the root comes from the page; the root is supplied by in_vault
      // and is never an argument of the command.
      auto names = vault::list_names(root, call.text("relDir"));
      if (!names.ok()) return names.error();
      return Json(*names);
    });
  });
  bodies.bind("desktop_vault_read_utf8", [](CommandCall& call) -> CommandResult {
    return in_vault(call, [&](const std::filesystem::path& root) -> CommandResult {
      auto text = vault::read_utf8(root, call.text("relPath"));
      if (!text.ok()) return text.error();
      // An empty optional becomes null, which keeps it apart from an empty string, the reply for a
      // text with no characters.
      if (!text->has_value()) return Json(nullptr);
      // The text is moved out of the local result, which spares a copy of what may be a long file.
      return Json(std::move(**text));
    });
  });
  bodies.bind("desktop_vault_write_utf8", [](CommandCall& call) -> CommandResult {
    return in_vault(call, [&](const std::filesystem::path& root) -> CommandResult {
      return null_or_error(vault::write_utf8(root, call.text("relPath"), call.text("content")));
    });
  });
  bodies.bind("desktop_vault_mkdir", [](CommandCall& call) -> CommandResult {
    return in_vault(call, [&](const std::filesystem::path& root) -> CommandResult {
      return null_or_error(vault::make_dir(root, call.text("relDir")));
    });
  });
  bodies.bind("desktop_vault_exists", [](CommandCall& call) -> CommandResult {
    return in_vault(call, [&](const std::filesystem::path& root) -> CommandResult {
      auto found = vault::exists(root, call.text("relPath"));
      // ok() says whether the check could be made, and the dereferenced value is its answer. A
      // path that is not there is therefore a successful reply of false.
      if (!found.ok()) return found.error();
      return Json(*found);
    });
  });
  bodies.bind("desktop_vault_is_directory", [](CommandCall& call) -> CommandResult {
    return in_vault(call, [&](const std::filesystem::path& root) -> CommandResult {
      // As with exists, false is an ordinary answer and only a failed check becomes an error.
      auto is_dir = vault::is_directory(root, call.text("relPath"));
      if (!is_dir.ok()) return is_dir.error();
      return Json(*is_dir);
    });
  });
  bodies.bind("desktop_pick_vault_files", [](CommandCall& call) -> CommandResult {
    // The pickers do not go through in_vault, so they need no configured chat root. A dialog that
    // ends without a choice gives an empty array, not an error.
    auto chosen = call.app().dialogs().pick_files();
    if (!chosen) return Json::array();
    auto files = vault::read_chosen_files(*chosen);
    if (!files.ok()) return files.error();
    return vault::to_json(*files);
  });
  bodies.bind("desktop_vault_picks_from_paths", [](CommandCall& call) -> CommandResult {
    const auto& grants = call.app().file_grants();
    // The paths come from the page, so the host's own grants decide about them: the predicate
    // passed here answers whether a path was granted. It borrows the grants by reference and is
    // used only during this call.
    auto files = vault::picks_from_paths(call.texts("paths"),
                                         [&](const std::filesystem::path& p) { return grants.is_granted(p); });
    if (!files.ok()) return files.error();
    return vault::to_json(*files);
  });
}

}  // namespace quorvel::app
