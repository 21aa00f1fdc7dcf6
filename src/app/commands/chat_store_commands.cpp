// Glue of the chat store's commands: the chat data root, chats and messages, listing,
// and per-chat settings. Each body hands the application data folder to the store,
// which reads everything from disk again on every call.
#include <memory>
#include <optional>
#include <string>

#include "app/diagnostics/diagnostics_log.hpp"
#include "app/dispatcher/command_body.hpp"
#include "markdown_chat/markdown_chat.hpp"

namespace quorvel::app {
namespace {

namespace mc = markdown_chat;

// The memo of chat folders lives for the process. Every use re-reads the remembered folder's
// transcript and checks its id below the current chats folder, so a moved, renamed or deleted
// chat and a changed data root fall back to the walk.
std::shared_ptr<mc::ChatFolderHints> folder_hints_of(const CommandCall& call) {
  auto& states = call.app().states();
  if (auto hints = states.try_get<mc::ChatFolderHints>()) return hints;
  states.manage("ChatFolderHints", std::make_shared<mc::ChatFolderHints>());
  return states.try_get<mc::ChatFolderHints>();
}

// The listings read in pages, kept between their pages for the process.
std::shared_ptr<mc::ChatListings> listings_of(const CommandCall& call) {
  auto& states = call.app().states();
  if (auto listings = states.try_get<mc::ChatListings>()) return listings;
  states.manage("ChatListings", std::make_shared<mc::ChatListings>());
  return states.try_get<mc::ChatListings>();
}

// What this process last wrote to each chat, so that a write notices another program's older
// copy written over it.
std::shared_ptr<mc::TranscriptMemory> transcripts_of(const CommandCall& call) {
  auto& states = call.app().states();
  if (auto memory = states.try_get<mc::TranscriptMemory>()) return memory;
  states.manage("TranscriptMemory", std::make_shared<mc::TranscriptMemory>());
  return states.try_get<mc::TranscriptMemory>();
}

// A store context for one command; the notices it collects go to the diagnostics log.
struct Store {
  mc::StoreContext ctx;
  explicit Store(const CommandCall& call) {
    ctx.app_data_dir = call.app().paths().app_data_dir;
    ctx.folder_hints = folder_hints_of(call);
    ctx.transcripts = transcripts_of(call);
    ctx.notices = std::make_shared<std::vector<std::string>>();
  }
  Store(const Store&) = delete;
  ~Store() {
    for (const auto& notice : *ctx.notices)
      (void)diagnostics::append_diagnostics_line(ctx.app_data_dir, "chat store: " + notice);
  }
  operator const mc::StoreContext&() const { return ctx; }  // NOLINT: passed where a context is asked for
  // The notices in one text for a command's result ("" when none).
  std::string notice() const {
    std::string all;
    for (const auto& n : *ctx.notices) all += (all.empty() ? "" : "\n") + n;
    return all;
  }
};

Store store_of(const CommandCall& call) { return Store(call); }

CommandResult null_or_error(const Status& status) {
  if (!status.ok()) return status.error();
  return Json(nullptr);
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

void bind_chat_store_commands(CommandBodies& bodies) {
  // Chat data root.
  bodies.bind("desktop_get_chat_root", [](CommandCall& call) -> CommandResult {
    auto root = mc::desktop_get_chat_root(store_of(call));
    if (!root.ok()) return root.error();
    return text_or_null(*root);
  });
  bodies.bind("desktop_ensure_chat_root", [](CommandCall& call) -> CommandResult {
    auto root = mc::desktop_ensure_chat_root(store_of(call));
    if (!root.ok()) return root.error();
    return Json(*root);
  });
  bodies.bind("desktop_set_chat_root", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        mc::desktop_set_chat_root(store_of(call), call.text("path"), call.optional_text("migrateFrom")));
  });
  bodies.bind("desktop_pick_chat_root", [](CommandCall& call) -> CommandResult {
    const auto folder = call.app().dialogs().pick_folder();
    if (!folder) return Json(nullptr);
    return Json(mc::path_to_text(*folder));
  });

  // Chats and messages.
  bodies.bind("desktop_list_chat_summaries", [](CommandCall& call) -> CommandResult {
    auto list = mc::desktop_list_chat_summaries(store_of(call));
    if (!list.ok()) return list.error();
    return mc::chat_summaries_to_json(*list);
  });
  bodies.bind("desktop_list_chat_summary_page", [](CommandCall& call) -> CommandResult {
    // On the listing's own thread, without the folder memo (not thread-safe; a listing needs none).
    mc::StoreContext ctx;
    ctx.app_data_dir = call.app().paths().app_data_dir;
    auto page = mc::desktop_list_chat_summary_page(ctx, *listings_of(call), call.optional_text("cursor"),
                                                   call.optional_i32("limit"));
    if (!page.ok()) return page.error();
    return mc::chat_summary_page_to_json(*page);
  });
  bodies.bind("desktop_get_chat_messages", [](CommandCall& call) -> CommandResult {
    auto messages = mc::desktop_get_chat_messages(store_of(call), call.text("chatId"));
    if (!messages.ok()) return messages.error();
    return mc::chat_messages_to_json(*messages);
  });
  bodies.bind("desktop_create_chat", [](CommandCall& call) -> CommandResult {
    auto summary = mc::desktop_create_chat(store_of(call), call.optional_text("preferredChatId"));
    if (!summary.ok()) return summary.error();
    return mc::chat_summary_to_json(*summary);
  });
  bodies.bind("desktop_delete_chat", [](CommandCall& call) -> CommandResult {
    return null_or_error(mc::desktop_delete_chat(store_of(call), call.text("chatId"), call.optional_text("folderKey")));
  });
  bodies.bind("desktop_add_chat_message", [](CommandCall& call) -> CommandResult {
    Store store(call);
    auto message = mc::desktop_add_chat_message(store, call.text("chatId"), call.optional_text("id"),
                                                 call.text("role"), call.text("content"), call.i64("timestamp"));
    if (!message.ok()) return message.error();
    Json out = mc::chat_message_to_json(*message);
    // A copy of the transcript kept beside it, said in plain words (absent when none was kept).
    if (const std::string notice = store.notice(); !notice.empty()) out["notice"] = notice;
    return out;
  });
  bodies.bind("desktop_update_chat_message", [](CommandCall& call) -> CommandResult {
    return null_or_error(mc::desktop_update_chat_message(store_of(call), call.text("chatId"),
                                                         call.text("messageId"), call.text("content")));
  });
  bodies.bind("desktop_delete_messages_from", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        mc::desktop_delete_messages_from(store_of(call), call.text("chatId"), call.text("fromMessageId")));
  });
  bodies.bind("desktop_delete_message_range", [](CommandCall& call) -> CommandResult {
    return null_or_error(mc::desktop_delete_message_range(store_of(call), call.text("chatId"),
                                                          call.text("fromMessageId"), call.text("toMessageId")));
  });
  bodies.bind("desktop_touch_chat_meta", [](CommandCall& call) -> CommandResult {
    return null_or_error(mc::desktop_touch_chat_meta(store_of(call), call.text("chatId"), call.text("title"),
                                                     call.optional_text("folderKey")));
  });

  // Per-chat settings and scheduled state.
  bodies.bind("desktop_get_chat_search_experience", [](CommandCall& call) -> CommandResult {
    auto value = mc::desktop_get_chat_search_experience(store_of(call), call.text("chatId"));
    if (!value.ok()) return value.error();
    return text_or_null(*value);
  });
  bodies.bind("desktop_set_chat_search_experience", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        mc::desktop_set_chat_search_experience(store_of(call), call.text("chatId"), call.optional_text("value")));
  });
  bodies.bind("desktop_get_chat_search_enabled", [](CommandCall& call) -> CommandResult {
    auto value = mc::desktop_get_chat_search_enabled(store_of(call), call.text("chatId"));
    if (!value.ok()) return value.error();
    return Json(*value);
  });
  bodies.bind("desktop_set_chat_search_enabled", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        mc::desktop_set_chat_search_enabled(store_of(call), call.text("chatId"), call.boolean("enabled")));
  });
  bodies.bind("desktop_set_chat_category_path", [](CommandCall& call) -> CommandResult {
    return null_or_error(mc::desktop_set_chat_category_path(store_of(call), call.text("chatId"),
                                                            call.optional_texts("path"), call.optional_boolean("manual"),
                                                            call.optional_i32("categoryAutoAtUserTurns"),
                                                            call.optional_text("folderKey")));
  });
  bodies.bind("desktop_set_chat_schedule_hub", [](CommandCall& call) -> CommandResult {
    return null_or_error(mc::desktop_set_chat_schedule_hub(store_of(call), call.text("chatId"), call.boolean("hub")));
  });
  bodies.bind("desktop_get_conversation_scheduled_state", [](CommandCall& call) -> CommandResult {
    auto state = mc::desktop_get_conversation_scheduled_state(store_of(call), call.text("chatId"));
    if (!state.ok()) return state.error();
    return Json(*state);
  });
  bodies.bind("desktop_set_conversation_scheduled_state", [](CommandCall& call) -> CommandResult {
    return null_or_error(
        mc::desktop_set_conversation_scheduled_state(store_of(call), call.text("chatId"), call.text("stateJson")));
  });
}

}  // namespace quorvel::app
