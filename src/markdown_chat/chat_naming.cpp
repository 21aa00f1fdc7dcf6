// Chat ids, slugs, folder names and the small text rules built on them.
#include <sys/stat.h>

#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/text_util.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when something (a file, a folder, even a dangling link) has that name.
bool entry_exists(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

constexpr std::size_t kMaxFolderNameBytes = 200;

}  // namespace

// Accepts the 8-4-4-4-12 hyphenated hex form in either letter case. The size test comes first and
// `ok` stops both loops, so `id[i++]` cannot run past the end of a short id.
Status validate_chat_id(std::string_view id) {
  static constexpr int kGroups[] = {8, 4, 4, 4, 12};
  bool ok = id.size() == 36;
  std::size_t i = 0;
  for (int g = 0; ok && g < 5; ++g) {
    if (g > 0) ok = id[i++] == '-';
    for (int k = 0; ok && k < kGroups[g]; ++k) ok = is_hex(id[i++]);
  }
  // The groups put the UUID's version digit at index 14 (8 + 1 + 4 + 1) and its variant digit at
  // index 19.
  if (ok) ok = id[14] >= '1' && id[14] <= '5';
  if (ok) ok = std::string_view("89abAB").find(id[19]) != std::string_view::npos;
  if (!ok) return make_error("invalid chat id");
  return {};
}

// A valid id of 36 characters becomes 32 lower-case hex digits, from which the short folder
// suffixes are cut.
std::string normalize_chat_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    if (c == '-') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Windows reserves these device names in any letter case, so the comparison runs on an upper-case
// copy while the result keeps the slug's own case: "con" becomes "con-folder", "com1" becomes
// "com1-x".
std::string sanitize_folder_name(std::string_view slug) {
  const std::string upper = [&] {
    std::string u(slug);
    for (auto& c : u)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
  }();
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return std::string(slug) + "-folder";
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
      upper[3] <= '9')
    return std::string(slug) + "-x";
  return std::string(slug);
}

// Keeps ASCII letters and digits, lower-cased, and turns each run of other bytes between them into
// one hyphen: "Hello, World!" gives "hello-world". A title without any ASCII letter or digit gives
// "chat".
std::string chat_slug(std::string_view title) {
  const std::string_view t = utf8::trim_white_space(title);
  std::string slug;
  bool pending = false;
  for (char c : t) {
    // Tested before each character, which may add a hyphen as well, so a slug can reach 73 bytes.
    if (slug.size() >= 72) break;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      // The hyphen waits for the next letter or digit, so a slug neither starts nor ends with one.
      if (pending && !slug.empty()) slug += '-';
      slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      pending = false;
    } else {
      pending = true;
    }
  }
  if (slug.empty()) slug = "chat";
  return sanitize_folder_name(slug);
}

Result<std::string> chat_folder_name(std::string_view title, std::string_view chat_id,
                                     const std::filesystem::path& parent,
                                     const std::optional<std::filesystem::path>& current) {
  if (auto st = validate_chat_id(chat_id); !st) return st.error();
  const std::string slug = chat_slug(title);
  // The placeholder title takes the whole id and skips the check for an existing entry, so two
  // creators of one chat id arrive at the same folder name.
  if (text::ascii_iequals(utf8::trim_white_space(title), "New chat")) {
    std::string name = slug + "--" + std::string(chat_id);
    if (name.size() > kMaxFolderNameBytes) return make_error("conversation folder name too long");
    return name;
  }
  const std::string compact = normalize_chat_id(chat_id);
  // The suffix grows from 6 digits until the name is free: "hello-world--abcdef", then
  // "hello-world--abcdef1". Nothing is reserved here, so the later rename must still refuse a
  // taken target.
  for (std::size_t n = 6; n <= 32; ++n) {
    std::string name = slug + "--" + compact.substr(0, n);
    if (name.size() > kMaxFolderNameBytes) return make_error("conversation folder name too long");
    const auto candidate = parent / name;
    // The chat's own folder exists too; without this test, saving an unchanged title would
    // lengthen the suffix.
    if (current && candidate == *current) return name;
    if (!entry_exists(candidate)) return name;
  }
  return make_error("could not allocate unique folder suffix");
}

std::optional<std::size_t> find_message_index(const std::vector<ChatMessage>& messages, std::string_view id) {
  const std::string_view key = utf8::trim_white_space(id);
  // Exact matches are tried over the whole list first, so ids that differ only in letter case stay
  // distinguishable.
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (messages[i].id == key) return i;
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (text::ascii_iequals(messages[i].id, key)) return i;
  return std::nullopt;
}

std::vector<std::string> normalize_category_path(const std::vector<std::string>& segments) {
  std::vector<std::string> kept;
  for (const auto& raw : segments) {
    // Counts kept segments only, so blank ones use up no level: "", "Work", "A/B", "C" gives
    // "Work", "AB".
    if (kept.size() >= 2) break;
    std::string joined;
    for (auto word : utf8::split_white_space(raw)) {
      if (!joined.empty()) joined += ' ';
      joined.append(word);
    }
    std::string no_separators;
    for (char c : joined)
      if (c != '/' && c != '\\') no_separators += c;
    std::string_view s = utf8::trim_white_space(no_separators);
    // Trimmed again because the cut at 48 code points can leave a space at the end.
    s = utf8::trim_white_space(utf8::first_code_points(s, 48));
    if (!s.empty()) kept.emplace_back(s);
  }
  return kept;
}

// Reverses the naming above: "hello-world--abcdef" gives "hello-world" when the id starts with
// those digits. A bare id, an unrelated suffix or a name that is not UTF-8 gives none.
std::optional<std::string> folder_stem_for_chat(std::string_view folder_name, std::string_view chat_id) {
  const std::string name =
      text::ascii_lower(utf8::trim_white_space(utf8::is_valid(folder_name) ? folder_name : std::string_view()));
  const std::string id = text::ascii_lower(chat_id);
  if (name == id) return std::nullopt;
  std::optional<std::string> stem;
  if (text::ends_with(name, "--" + id)) {
    stem = name.substr(0, name.size() - id.size() - 2);
  } else {
    const std::string compact = normalize_chat_id(chat_id);
    for (std::size_t k = std::min<std::size_t>(32, compact.size()); k >= 6; --k) {
      // Ends with "--" and the id's first k characters.
      if (name.size() >= k + 2 && name.compare(name.size() - k - 2, 2, "--") == 0 &&
          name.compare(name.size() - k, k, compact, 0, k) == 0) {
        stem = name.substr(0, name.size() - k - 2);
        break;
      }
    }
  }
  if (!stem || stem->empty()) return std::nullopt;
  return stem;
}

std::string title_from_stem(std::string_view stem) {
  std::string out;
  std::size_t start = 0;
  // `start` may equal the size, after a trailing hyphen; that last piece is empty and is skipped,
  // as are those between doubled hyphens.
  while (start <= stem.size()) {
    const std::size_t end = std::min(stem.find('-', start), stem.size());
    const std::string_view piece = stem.substr(start, end - start);
    if (!piece.empty()) {
      if (!out.empty()) out += ' ';
      for (std::size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (i > 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
      }
    }
    start = end + 1;
  }
  return out;
}

}  // namespace quorvel::markdown_chat
