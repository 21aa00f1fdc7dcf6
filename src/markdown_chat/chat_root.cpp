// The chat data root: "chat_storage.json" and preparing a root (migration: chat_root_migration.cpp).
#include <sys/stat.h>

#include <cstdio>

#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/store_util.hpp"
#include "quorvel/atomic_file.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace fs = std::filesystem;
namespace {

// Follows symbolic links, so a link to a folder counts as a folder. When stat fails for whatever
// reason, a missing path included, the answer is false.
bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone counts as missing here, because stat looks at the target and not at
// the link.
bool exists_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// A folder that is already there is no error, so callers need no check first. The error_code
// overload turns a failure into a Status instead of an exception.
Status create_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return make_error(p.string() + ": " + ec.message());
  return {};
}

// Escapes only quotes, backslashes and control characters; other bytes pass through unchanged. The
// result is therefore valid UTF-8 only when the input is, which parse_storage_config insists on
// when the file is read back.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// An empty app data folder is refused because joining it with the file name would give a relative
// path, and the config would land in the working directory.
Status save_storage_config(const StoreContext& ctx, std::string_view root) {
  if (ctx.app_data_dir.empty()) return make_error("unknown path");
  if (auto st = create_dirs(ctx.app_data_dir); !st) return st;
  return write_file_atomically(chat_storage_path(ctx.app_data_dir), render_storage_config(root));
}

// Resolves links and ".." parts so that two spellings of one folder compare equal. The path must
// exist, so call this after the folder has been created.
Result<fs::path> canonical_folder(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return make_error(p.string() + ": " + ec.message());
  return c;
}

// The page speaks of absolute paths; on this platform that is a leading "/".
// A leading "\" is not absolute either.
bool is_absolute_text(std::string_view p) { return !p.empty() && p.front() == '/'; }

}  // namespace

// Path bytes on this platform need not be UTF-8, but the stored config must be, so a path is
// converted before it is saved or handed to the caller.
std::string path_to_text(const fs::path& path) { return utf8::to_valid_lossy_per_byte(path.string()); }

fs::path chat_storage_path(const fs::path& app_data_dir) { return app_data_dir / "chat_storage.json"; }

std::string render_storage_config(std::string_view root) {
  return "{\n  \"chatDataRoot\": " + json_string(root) + "\n}";
}

// JSON null gives none, the same answer desktop_get_chat_root gives for a missing file. Otherwise
// the text must be an object with exactly one top-level "chatDataRoot" holding a string; other
// keys are ignored.
Result<std::optional<std::string>> parse_storage_config(std::string_view text) {
  if (!utf8::is_valid(text)) return make_error("stream did not contain valid UTF-8");
  // The JSON parser would skip a leading byte order mark without complaint, so it has to be
  // rejected before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error("expected value at line 1 column 1");
  int root_keys = 0;
  Json value;
  try {
    // The parsed object keeps one value per key, so repeats can only be counted while parsing.
    // Depth 1 limits the count to the outermost object: {"a": {"chatDataRoot": "x"}} adds nothing.
    // Returning true keeps every parsed value.
    value = Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::key && depth == 1 && parsed == "chatDataRoot") ++root_keys;
      return true;
    });
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_object()) return make_error("invalid type: " + std::string(value.type_name()) + ", expected struct StorageConfig");
  if (root_keys > 1) return make_error("duplicate field `chatDataRoot`");
  const auto it = value.find("chatDataRoot");
  if (it == value.end()) return make_error("missing field `chatDataRoot`");
  if (!it->is_string()) return make_error("invalid type: " + std::string(it->type_name()) + ", expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

std::string root_readme_text() {
  return "Quorvel \xE2\x80\x94 data folder\n"
         "\n"
         "\xE2\x80\xA2 chats/ \xE2\x80\x94 each chat is a subfolder with conversation.md (and optional scheduled.json).\n"
         "  Legacy installs may still use conversations/ instead of chats/.\n"
         "\xE2\x80\xA2 skills/drafts/ \xE2\x80\x94 unpublished skill drafts (*.skill.md); not on Arbello until you "
         "publish in the app.\n"
         "\xE2\x80\xA2 skills/published/ \xE2\x80\x94 local copies of skills you opened or published (*.skill.md).\n"
         "\n"
         "You can edit these files in any text editor; keep YAML frontmatter intact so the app can read them.\n";
}

// The name of the folder in use goes into both the heading and the example path, so an install on
// conversations/ reads about its own folder.
std::string chats_readme_text(std::string_view n) {
  const std::string name(n);
  return "Quorvel \xE2\x80\x94 " + name + "/\n" +
         "\n"
         "\xE2\x80\xA2 Each chat is a subfolder: a short title slug plus `--` and either the full chat UUID "
         "(initial \"New chat\") or a short hex id derived from the UUID once titled.\n"
         "\xE2\x80\xA2 Optional category folders mirror the sidebar (YAML categoryPath), e.g. "
         "work/planning/my-topic--a1b2c3/ under " +
         name +
         "/.\n"
         "\xE2\x80\xA2 The transcript is conversation.md (UTF-8). Skill drafts live under skills/ at the data root.\n"
         "\xE2\x80\xA2 Titles and timestamps live in the YAML header; renaming the folder to match a new title is "
         "optional \xE2\x80\x94 the app updates it when you rename the chat in the UI.\n"
         "\xE2\x80\xA2 Do not delete the --- YAML blocks or ## headings if you want the app to keep reading the "
         "file.\n";
}

// The README is written only when absent, so a user's edits survive later calls.
Status ensure_skill_dirs(const fs::path& root) {
  if (auto st = create_dirs(root / "skills" / "drafts"); !st) return st;
  if (auto st = create_dirs(root / "skills" / "published"); !st) return st;
  if (!exists_following_links(root / "README.txt")) return write_file_atomically(root / "README.txt", root_readme_text());
  return {};
}

// Checks the folder, migrates, fills in the layout and saves the config last, so a failure in an
// earlier step leaves the stored root as it was. Returns the canonical path as text, which may
// differ from the text passed in.
Result<std::string> apply_chat_root(const StoreContext& ctx, std::string_view path_text, bool create_missing,
                                    const std::optional<std::string>& migrate_from) {
  if (!is_absolute_text(path_text)) return make_error("path must be absolute");
  const fs::path path(path_text);
  if (!exists_following_links(path)) {
    if (!create_missing) return make_error("folder does not exist");
    if (auto st = create_dirs(path); !st) return st.error();
  }
  if (!is_dir(path)) return make_error("path is not a directory");
  auto root = canonical_folder(path);
  if (!root.ok()) return root.error();

  // An old root that is relative or not a folder is skipped without an error. Both sides are
  // compared in canonical form, so an old root that is merely a link to the new one starts no
  // migration.
  if (migrate_from && is_absolute_text(*migrate_from) && is_dir(*migrate_from)) {
    auto from = canonical_folder(*migrate_from);
    if (!from.ok()) return from.error();
    if (from.value() != root.value()) {
      if (auto st = migrate_chat_root(from.value(), root.value()); !st) return st.error();
    }
  }

  // Chosen after the migration, which may have just created either folder. "chats" wins when both
  // exist, and it is created only when neither does; creating it earlier would hide a migrated
  // "conversations".
  fs::path chats = root.value() / "chats";
  if (!is_dir(chats)) {
    if (is_dir(root.value() / "conversations")) {
      chats = root.value() / "conversations";
    } else if (auto st = create_dirs(chats); !st) {
      return st.error();
    }
  }
  if (auto st = ensure_skill_dirs(root.value()); !st) return st.error();
  if (!store::entry_exists(chats / "README.txt")) {
    const std::string name = chats.filename().string();
    if (auto st = write_file_atomically(chats / "README.txt",
                                        chats_readme_text(utf8::is_valid(name) ? name : "chats"));
        !st)
      return st.error();
  }
  std::string text = path_to_text(root.value());
  if (auto st = save_storage_config(ctx, text); !st) return st.error();
  return text;
}

// Only a missing file or a stored null means that no root is configured. A file that cannot be
// read or parsed is an error, which keeps desktop_ensure_chat_root from replacing it with the
// default.
Result<std::optional<std::string>> desktop_get_chat_root(const StoreContext& ctx) {
  if (ctx.app_data_dir.empty()) return make_error("unknown path");
  if (auto st = create_dirs(ctx.app_data_dir); !st) return st.error();
  const fs::path file = chat_storage_path(ctx.app_data_dir);
  if (!exists_following_links(file)) return std::optional<std::string>{};
  auto text = store::read_utf8_file(file);
  if (!text.ok()) return text.error();
  return parse_storage_config(text.value());
}

Result<std::string> desktop_ensure_chat_root(const StoreContext& ctx) {
  auto configured = desktop_get_chat_root(ctx);
  if (!configured.ok()) return configured.error();
  // A configured root that is no longer a folder is passed over, and the default below is created
  // and saved in its place.
  if (configured.value() && is_dir(*configured.value()))
    return apply_chat_root(ctx, *configured.value(), false, std::nullopt);
  const auto home = store::home_dir(ctx);
  if (!home || !utf8::is_valid(*home)) return make_error("HOME is not set");
  return apply_chat_root(ctx, (fs::path(*home) / "Quorvel").string(), true, std::nullopt);
}

Status desktop_set_chat_root(const StoreContext& ctx, std::string_view path,
                             const std::optional<std::string>& migrate_from) {
  // A blank old root means no migration. A blank new path is not filtered here; it fails the
  // absolute path check in apply_chat_root.
  std::optional<std::string> from;
  if (migrate_from) {
    const auto trimmed = utf8::trim_white_space(*migrate_from);
    if (!trimmed.empty()) from = std::string(trimmed);
  }
  auto r = apply_chat_root(ctx, utf8::trim_white_space(path), false, from);
  if (!r.ok()) return r.error();
  return {};
}

}  // namespace quorvel::markdown_chat
