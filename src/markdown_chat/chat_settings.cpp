// Per-chat settings in the front matter, the category move and "scheduled.json".
#include <sys/stat.h>

#include "markdown_chat/chat_files.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;
using store::lookup_chat;
using store::read_conversation;

namespace {

constexpr const char* kChatNotFound = "chat not found";

// Read, change only the named keys, render, replace, under the chat's lock. updatedAt is left alone.
template <typename Change>
Status rewrite_frontmatter(const StoreContext& ctx, std::string_view chat_id, Change change) {
  // The lock comes before the read, so the transcript written back is based on what was read under
  // that lock. An error means the lookup or locking failed; an empty result means there is no such
  // chat.
  auto found = store::lock_chat_for_change(ctx, chat_id);
  if (!found.ok()) return found.error();
  if (!found.value()) return make_error(kChatNotFound);
  auto conv = found.value()->take_conversation(ctx);
  if (!conv.ok()) return conv.error();
  change(conv->frontmatter);
  return found.value()->write(ctx, conv.value());
}

// Trims before validating, so surrounding white space alone does not make an id invalid. Callers
// must go on with the returned id, not with their own argument.
Result<std::string> trimmed_valid_id(std::string_view chat_id) {
  std::string id(utf8::trim_white_space(chat_id));
  if (auto st = validate_chat_id(id); !st) return st.error();
  return id;
}

}  // namespace

// Built once, on the first call, and kept for the life of the program, so the returned reference
// stays valid. The zero timestamps keep the text the same on every run.
const std::string& default_scheduled_state() {
  static const std::string kDocument = [] {
    auto task = [](const char* id, const char* title, const char* description, const char* system_prompt,
                   const char* user_prompt) {
      // Each inner pair starts with a string, which makes the JSON library build an object from
      // the list rather than an array of arrays.
      return Json{{"id", id},
                  {"title", title},
                  {"description", description},
                  {"systemPrompt", system_prompt},
                  {"userPromptTemplate", user_prompt},
                  {"createdAt", 0},
                  {"updatedAt", 0}};
    };
    Json doc = Json::object();
    doc["version"] = 1;
    doc["taskDefinitions"] = Json::array({
        task("daily-summary", "Daily summary", "Summarize the conversation highlights from the last day.",
             "You are Quorvel's scheduled assistant. Produce a concise, factual summary. Use the same language as "
             "the conversation.",
             "Summarize this conversation for the user. Include key decisions, open questions, and suggested next "
             "steps."),
        task("weekly-review", "Weekly review", "Reflect on the thread and list themes, progress, and follow-ups.",
             "You are Quorvel's scheduled assistant. Write a structured weekly review with short sections.",
             "Review the conversation below and produce a weekly review: themes, progress, blockers, and "
             "recommended actions."),
        task("research-digest", "Research digest", "Extract claims, sources mentioned, and gaps for further research.",
             "You are Quorvel's research assistant. Be precise; separate facts from speculation.",
             "From this conversation, produce a research digest: main claims, cited or implied sources, and open "
             "research questions."),
    });
    doc["runs"] = Json::array();
    return doc.dump(2) + "\n";
  }();
  return kDocument;
}

// Search counts as on both for a chat that has no folder and for one whose front matter does not
// mention it. Only a stored false turns it off.
Result<bool> desktop_get_chat_search_enabled(const StoreContext& ctx, std::string_view chat_id) {
  auto found = lookup_chat(ctx, chat_id);
  if (!found.ok()) return found.error();
  if (!found->folder) return true;
  auto conv = read_conversation(*found->folder / "conversation.md");
  if (!conv.ok()) return conv.error();
  return conv->frontmatter.search_enabled.value_or(true);
}

Status desktop_set_chat_search_enabled(const StoreContext& ctx, std::string_view chat_id, bool enabled) {
  return rewrite_frontmatter(ctx, chat_id, [&](ChatFrontmatter& fm) {
    if (enabled) {
      // On is the default, so it is stored as the absence of a value, which the getter reads back
      // as true.
      fm.search_enabled.reset();
    } else {
      fm.search_enabled = false;
    }
  });
}

// None stands for a chat without a folder as well as for one without a stored choice; the caller
// cannot tell them apart.
Result<std::optional<std::string>> desktop_get_chat_search_experience(const StoreContext& ctx,
                                                                      std::string_view chat_id) {
  auto found = lookup_chat(ctx, chat_id);
  if (!found.ok()) return found.error();
  if (!found->folder) return std::optional<std::string>{};
  auto conv = read_conversation(*found->folder / "conversation.md");
  if (!conv.ok()) return conv.error();
  return conv->frontmatter.search_experience;
}

// Null and blank text both clear the setting. Case and outer white space are ignored and "fast" is
// stored as "expert", so " Fast " ends up as "expert". An unknown value is refused before the chat
// is locked or read.
Status desktop_set_chat_search_experience(const StoreContext& ctx, std::string_view chat_id,
                                          const std::optional<std::string>& value) {
  std::optional<std::string> stored;
  if (value) {
    const std::string v = text::ascii_lower(utf8::trim_white_space(*value));
    if (v == "expert" || v == "fast") {
      stored = "expert";
    } else if (v == "research") {
      stored = "research";
    } else if (!v.empty()) {
      return make_error("search experience must be \"expert\", \"research\", or null");
    }
  }
  return rewrite_frontmatter(ctx, chat_id, [&](ChatFrontmatter& fm) { fm.search_experience = stored; });
}

Status desktop_set_chat_schedule_hub(const StoreContext& ctx, std::string_view chat_id, bool hub) {
  auto id = trimmed_valid_id(chat_id);
  if (!id.ok()) return id.error();
  return rewrite_frontmatter(ctx, id.value(), [&](ChatFrontmatter& fm) {
    if (hub) {
      fm.schedule_hub = true;
    } else {
      // Off is stored as no value, never as false.
      fm.schedule_hub.reset();
    }
  });
}

// Keeps two things in step: the category in the front matter and the folder's place below the
// chats folder. No path, or one that normalizes to nothing, puts the chat directly into the chats
// folder.
Status desktop_set_chat_category_path(const StoreContext& ctx, std::string_view chat_id,
                                      const std::optional<std::vector<std::string>>& path,
                                      std::optional<bool> manual,
                                      std::optional<std::int32_t> category_auto_at_user_turns,
                                      const std::optional<std::string>& folder_key) {
  auto id = trimmed_valid_id(chat_id);
  if (!id.ok()) return id.error();
  const std::vector<std::string> segments = path ? normalize_category_path(*path) : std::vector<std::string>{};

  auto found = store::lock_chat_for_change(ctx, id.value(), folder_key);
  if (!found.ok()) return found.error();
  if (!found.value()) return make_error(kChatNotFound);
  store::ChatForChange& chat = *found.value();
  const fs::path folder = chat.folder.path();
  // Named by its folder alone: the folder moves, the transcript stays as it is.
  const bool folder_only = folder_key && !store::reads_as_chat(ctx, chat);
  std::optional<Conversation> conv;
  if (!folder_only) {
    auto read = chat.take_conversation(ctx);
    if (!read.ok()) return read.error();
    conv = std::move(read.value());
    ChatFrontmatter& fm = conv->frontmatter;
    fm.category_path = segments.empty() ? std::nullopt : std::optional(segments);
    // A manual choice and an automatic turn count exclude each other. With manual true and a count
    // of 4, the flag is set and the count cleared; a count of zero or less is dropped in either
    // case.
    const bool is_manual = manual.value_or(false);
    fm.category_path_manual = is_manual ? std::optional(true) : std::nullopt;
    if (category_auto_at_user_turns && *category_auto_at_user_turns > 0 && !is_manual) {
      fm.category_auto_at_user_turns = category_auto_at_user_turns;
    } else {
      fm.category_auto_at_user_turns.reset();
    }
  }

  const std::string name = folder.filename().string();
  if (!utf8::is_valid(name)) return make_error("invalid conversation folder");
  fs::path parent = chat.chats_dir;
  // Only the parent changes; the chat folder keeps its name. Two segments give
  // chats_dir/slug1/slug2/name.
  for (const auto& segment : segments) parent /= chat_slug(segment);
  const fs::path target = parent / name;

  // The folder may already be in place while the category text, manual flag or turn count has
  // changed, so the transcript is still written. A folder-only move has nothing left to do.
  if (is_same_folder(folder, target)) return folder_only ? Status{} : chat.write(ctx, *conv);

  constexpr const char* kTaken = "target conversation folder already exists";
  // Checked before any category folder is made, so this refusal leaves nothing to clean up.
  if (store::entry_exists(target)) return make_error(kTaken);
  // Category folders made for this move go again when it fails; the ones it empties go after it.
  std::vector<fs::path> made;
  // Walks upwards and stops at the first folder that exists, so the list runs from deepest to
  // shallowest. For work/planning/q3 with only work present, it holds work/planning/q3, then
  // work/planning.
  for (fs::path dir = parent; dir != chat.chats_dir && dir != dir.parent_path() && !store::entry_exists(dir);
       dir = dir.parent_path())
    made.push_back(dir);
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return make_error(parent.string() + ": " + ec.message());
  fs::path old_parent = folder.parent_path();
  if (old_parent.empty()) old_parent = chat.chats_dir;
  const Status moved = folder_only ? chat.folder.rename_to(target, kTaken)
                                   : store::move_chat_with_transcript(ctx, chat, target, *conv, kTaken);
  if (!moved) {
    // The deepest folder goes first, since rmdir removes only empty folders. For the same reason,
    // one that has gained other content meanwhile stays.
    for (const auto& dir : made) ::rmdir(dir.c_str());
    return moved;
  }
  prune_empty_category_folders(old_parent, chat.chats_dir);
  return {};
}

// The default document is returned, not saved, when the chat has no folder or no "scheduled.json".
// A stored file comes back as text without being parsed.
Result<std::string> desktop_get_conversation_scheduled_state(const StoreContext& ctx, std::string_view chat_id) {
  const std::string_view id = utf8::trim_white_space(chat_id);
  if (id.empty()) return make_error("missing chat id");
  auto found = lookup_chat(ctx, id);
  if (!found.ok()) return found.error();
  if (!found->folder) return default_scheduled_state();
  const fs::path file = *found->folder / "scheduled.json";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return default_scheduled_state();
  return store::read_utf8_file(file);
}

// Unlike the getter, this fails when the chat has no folder, since there is nowhere to put the
// file. The text is passed on as given and replaces the whole document, so callers must send the
// complete state.
Status desktop_set_conversation_scheduled_state(const StoreContext& ctx, std::string_view chat_id,
                                                std::string_view state_json) {
  const std::string_view id = utf8::trim_white_space(chat_id);
  if (id.empty()) return make_error("missing chat id");
  auto found = store::lock_chat_for_change(ctx, id);
  if (!found.ok()) return found.error();
  if (!found.value()) return make_error("could not find a conversation folder for that chat id");
  return found.value()->folder.replace_file("scheduled.json", state_json);
}

}  // namespace quorvel::markdown_chat
