// The configured chat data root, for the command areas that keep their files below it
// (skills, the vault). Fails with "chat data root not configured" when none is set.
#pragma once

#include <filesystem>

#include "app/dispatcher/command_body.hpp"
#include "markdown_chat/markdown_chat.hpp"

namespace quorvel::app {

inline Result<std::filesystem::path> configured_chat_root(const CommandCall& call) {
  markdown_chat::StoreContext ctx;
  ctx.app_data_dir = call.app().paths().app_data_dir;
  auto root = markdown_chat::desktop_get_chat_root(ctx);
  if (!root.ok()) return root.error();
  if (!root->has_value()) return make_error("chat data root not configured");
  return std::filesystem::path(**root);
}

}  // namespace quorvel::app
