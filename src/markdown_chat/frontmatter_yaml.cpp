// The front matter of a transcript: YAML text <-> ChatFrontmatter.
#include <array>
#include <charconv>
#include <cstdio>

#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/yaml_tree.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace {

using yaml::Node;

// Field order is the written key order; each field has its camelCase name and one alias.
enum Field {
  // The values double as indices into kFields and into the parser's `seen` array, so a new key
  // needs the same position here and in kFields, before kFieldCount, plus a case in the parser and
  // a line in the writer.
  kChatId,
  kTitle,
  kCreatedAt,
  kUpdatedAt,
  kSearchExperience,
  kSearchEnabled,
  kCategoryPath,
  kCategoryPathManual,
  kCategoryAutoAtUserTurns,
  kScheduleHub,
  kFieldCount
};

// An empty alias means the field has a single spelling.
struct FieldName {
  std::string_view name;
  std::string_view alias;
};

// Rows must stand in the order of Field. A row left out would still compile and leave an empty
// name at the end, which an empty key would then match.
constexpr std::array<FieldName, kFieldCount> kFields = {{
    {"chatId", "chat_id"},
    {"title", ""},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
    {"searchExperience", "search_experience"},
    {"searchEnabled", "search_enabled"},
    {"categoryPath", "category_path"},
    {"categoryPathManual", "category_path_manual"},
    {"categoryAutoAtUserTurns", "category_auto_at_user_turns"},
    {"scheduleHub", "schedule_hub"},
}};

// Gives the Field index for either spelling, or -1 for an unknown key. Because chatId and chat_id
// share one index, a document holding both is reported as a duplicate. The empty-alias test keeps
// an empty key from matching title.
int field_of(std::string_view key) {
  for (int i = 0; i < kFieldCount; ++i)
    if (key == kFields[i].name || (!kFields[i].alias.empty() && key == kFields[i].alias)) return i;
  return -1;
}

Error invalid_type(const Node& n, std::string_view expected) {
  return make_error("invalid type: " + n.describe() + ", expected " + std::string(expected));
}

// Takes a scalar whether quoted or plain and does not look at what it resembles, so `title: 42`
// gives the text 42 instead of a type error.
Result<std::string> read_text(const Node& n) {
  if (n.kind != Node::Kind::Scalar) return invalid_type(n, "a string");
  return n.value;
}

// A null value succeeds with an unset optional, the same result as leaving the key out.
Result<std::optional<std::string>> read_optional_text(const Node& n) {
  if (n.is_null()) return std::optional<std::string>{};
  auto t = read_text(n);
  if (!t.ok()) return t.error();
  return std::optional<std::string>(std::move(t.value()));
}

// Quoted "true" is a type error, since quoting makes it text. Words such as yes and on are refused
// too, although the writer quotes them as boolean-like.
Result<std::optional<bool>> read_optional_bool(const Node& n) {
  if (n.is_null()) return std::optional<bool>{};
  if (n.kind == Node::Kind::Scalar && n.plain) {
    if (n.value == "true" || n.value == "True" || n.value == "TRUE") return std::optional<bool>(true);
    if (n.value == "false" || n.value == "False" || n.value == "FALSE") return std::optional<bool>(false);
  }
  return invalid_type(n, "a boolean");
}

// A plain YAML integer: optional sign, then decimal digits or 0x / 0o / 0b digits.
std::optional<long long> plain_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The size test makes a bare "0x" fall through to base 10, where it fails at the x. The prefix
  // has to be cut off because from_chars does not skip it.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  // The magnitude is read as unsigned with the sign already removed, so a second sign, as in
  // "+-5", is refused.
  unsigned long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) {
    // Too many digits still count as an integer: the clamped result makes read_optional_i32 report
    // a value out of range, not a wrong type.
    if (ec == std::errc::result_out_of_range) return negative ? LLONG_MIN : LLONG_MAX;
    return std::nullopt;
  }
  // Clamping before the negation below keeps it from overflowing. For -9223372036854775808 the
  // magnitude is one above LLONG_MAX, so LLONG_MIN is returned here, which is also the exact
  // value.
  if (v > static_cast<unsigned long long>(LLONG_MAX)) return negative ? LLONG_MIN : LLONG_MAX;
  return negative ? -static_cast<long long>(v) : static_cast<long long>(v);
}

Result<std::optional<std::int32_t>> read_optional_i32(const Node& n) {
  if (n.is_null()) return std::optional<std::int32_t>{};
  if (n.kind == Node::Kind::Scalar && n.plain) {
    if (auto v = plain_integer(n.value)) {
      // The wider type lets this tell range from type: 2147483648 is an invalid value, while "5"
      // in quotes is an invalid type.
      if (*v < INT32_MIN || *v > INT32_MAX)
        return make_error("invalid value: integer `" + n.value + "`, expected i32");
      return std::optional<std::int32_t>(static_cast<std::int32_t>(*v));
    }
  }
  return invalid_type(n, "i32");
}

// Null gives an unset optional but `[]` gives a set, empty list; the writer keeps the two apart.
// One item that is not a scalar fails the whole list.
Result<std::optional<std::vector<std::string>>> read_optional_texts(const Node& n) {
  if (n.is_null()) return std::optional<std::vector<std::string>>{};
  if (n.kind != Node::Kind::Sequence) return invalid_type(n, "a sequence");
  std::vector<std::string> out;
  out.reserve(n.items.size());
  for (const auto& item : n.items) {
    auto t = read_text(*item);
    if (!t.ok()) return t.error();
    out.push_back(std::move(t.value()));
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

// Moves the value out only on success, so a failed read leaves the field as it was.
template <typename T>
Status assign(Result<T> r, T& out) {
  if (!r.ok()) return r.error();
  out = std::move(r.value());
  return {};
}

// ---- writer ----

bool is_null_like(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

bool is_bool_like(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",    "Y",    "yes",  "Yes",   "YES",   "n",     "N",
                                                "no",   "No",   "NO",   "true",  "True",  "TRUE",  "false",
                                                "False", "FALSE", "on",  "On",    "ON",    "off",   "Off",
                                                "OFF"};
  for (auto w : kWords)
    if (s == w) return true;
  return false;
}

// Decides whether a text must be quoted to stay text. "1_000", "-3.5" and "1e5" count as numbers;
// "1.2.3" stops at its second dot and "2024-01-01" at its first dash, so both may stay plain.
bool is_number_like(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  static constexpr std::string_view kSpecial[] = {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"};
  for (auto w : kSpecial)
    if (s == w) return true;
  // The digits after the prefix are not checked, so "0xyz" is quoted as well; that costs two quote
  // characters and nothing else.
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) return true;
  // Decimal integers and floats, with optional '_' separators and exponent.
  bool digit = false;
  bool dot = false;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '_') {
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  // Rejects texts made of separators alone, such as "." or "_", and an exponent with nothing
  // before it, such as "e5".
  if (!digit) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The characters a YAML stream may hold as they are; every other one (C0 and C1 controls
// other than tab, line feed, carriage return and NEL, DEL, surrogates, U+FFFE and U+FFFF)
// makes the reader refuse the whole document, so the writer must escape it.
bool is_yaml_printable(char32_t cp) {
  return cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 0x20 && cp <= 0x7E) || cp == 0x85 ||
         (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Characters that only a double-quoted scalar can carry: the ones YAML forbids, and the
// ones a reader would take as a line break, a byte order mark or a control.
bool needs_escapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    if (!d) return true;
    const char32_t cp = d->code_point;
    // NEL is printable YAML but falls in the 0x80 to 0x9F range here, because a reader may take it
    // as a line break. Tab and line feed are let through: scalar_text handles them with quotes or
    // a block.
    if (!is_yaml_printable(cp) || cp == '\r' || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
        cp == 0xFEFF)
      return true;
    i += d->length;
  }
  return false;
}

// False means the text needs another form, not that it is invalid. scalar_text asks this after it
// has ruled out characters that need escapes.
bool can_be_plain(std::string_view s) {
  if (s.empty() || is_null_like(s) || is_bool_like(s) || is_number_like(s)) return false;
  if (s.find_first_of("\n\t") != std::string_view::npos) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  // Stricter than YAML, which allows some of these before a non-space: "-x" is quoted although it
  // could be plain. The dash also covers the "---" marker.
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(s.front()) != std::string_view::npos) return false;
  if (s.starts_with("...")) return false;
  // A colon followed by a space would start a mapping and a # after a space a comment. Without the
  // space they are harmless, so "2024-01-01T10:30:00Z" and "a#b" stay plain.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  if (s.back() == ':') return false;
  return true;
}

std::string double_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    if (!d) {
      // The one lossy case: a byte that does not decode becomes U+FFFD, and the scan resumes at
      // the next byte. Text with broken UTF-8 therefore does not read back unchanged.
      out += "\\uFFFD";
      ++i;
      continue;
    }
    const char32_t cp = d->code_point;
    const std::size_t len = d->length;
    char buf[12];
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0: out += "\\0"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      case 0x85: out += "\\N"; break;
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
          std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
          out += buf;
        } else if (cp == 0xFEFF || !is_yaml_printable(cp)) {
          // Four digits are enough, since is_yaml_printable accepts all code points from U+10000
          // to U+10FFFF and they are copied as they are.
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
          out += buf;
        } else {
          // Copies the original bytes, so a multi-byte character stays unescaped.
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// Doubles each quote, so it's becomes 'it''s'. The text must hold no line feed, which YAML would
// fold inside single quotes; scalar_text sends such text elsewhere.
std::string single_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// "|2-" style block; the explicit indentation keeps lines that begin with spaces intact.
std::string literal_block(std::string_view s) {
  // The trailing line feeds pick the chomping sign: none gives "-", one gives no sign, more give
  // "+". For "a\nb\n\n" the count is 2 and the body "a\nb", so the result is "|2+", the two
  // indented lines and one more line feed.
  std::size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  std::string out = "|2";
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  std::string_view body = s.substr(0, s.size() - trailing);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = body.find('\n', start);
    const std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
    out += '\n';
    // Empty lines get no indentation, so the block has no lines made of spaces alone.
    if (!line.empty()) {
      out += "  ";
      out += line;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Adds one line feed fewer than were counted, because the caller ends the value with its own.
  for (std::size_t i = 1; i < trailing; ++i) out += '\n';
  return out;
}

// True when "k: <form>" reads back as exactly `s`, both as the last key and before another.
bool reads_back(std::string_view form, std::string_view s) {
  // Trailing line feeds are where a block may read differently at the end of the document than
  // before another key, so both positions are tried. A parse error counts as not reading back.
  for (const char* after : {"", "z: 1\n"}) {
    auto doc = yaml::parse_document("k: " + std::string(form) + "\n" + after);
    if (!doc.ok() || doc.value()->kind != Node::Kind::Mapping || doc.value()->entries.empty()) return false;
    const Node& v = *doc.value()->entries[0].second;
    if (v.kind != Node::Kind::Scalar || v.is_null() || v.value != s) return false;
  }
  return true;
}

// The YAML form of a text value, chosen so that it reads back as that text.
std::string scalar_text(std::string_view s, bool allow_block) {
  // The order matters: escapes are settled first because no other form can carry them, then line
  // feeds, and what remains is plain if possible. So `true` becomes 'true' and an empty text
  // becomes ''.
  if (!utf8::is_valid(s) || needs_escapes(s)) return double_quoted(s);
  if (s.find('\n') != std::string_view::npos) {
    // Even when a block is allowed it is used only after a trial parse; otherwise the line feeds
    // are written as \n in double quotes.
    if (allow_block) {
      std::string block = literal_block(s);
      if (reads_back(block, s)) return block;
    }
    return double_quoted(s);
  }
  if (can_be_plain(s)) return std::string(s);
  return single_quoted(s);
}

// A value as the writer spells it: plain, single-quoted, or double-quoted without escapes.
std::optional<std::string> written_scalar(std::string_view raw) {
  // Undoes the quoting without judging whether the writer would have chosen it. A lone quote
  // inside is kept as it is, and the caller's comparison rejects such text.
  if (raw.starts_with('\'')) {
    if (raw.size() < 2 || !raw.ends_with('\'')) return std::nullopt;
    std::string out;
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (raw.starts_with('"')) {
    if (raw.size() < 2 || !raw.ends_with('"') || raw.find('\\') != std::string_view::npos) return std::nullopt;
    return std::string(raw.substr(1, raw.size() - 2));
  }
  // A block value spans several lines, which the line-by-line reader cannot follow, so it is left
  // to the YAML parser.
  if (raw.starts_with('|') || raw.starts_with('>')) return std::nullopt;
  return std::string(raw);
}

// Declared ahead because the reader below checks its result by rendering it.
void append_chat_frontmatter_yaml(const ChatFrontmatter& fm, std::string& out);

// The front matter read line by line in the writer's own form, without the YAML parser.
// Taken only when writing the value read gives back the very same text: the writer spells
// every value so that the YAML parser reads it back, so the result is what that parser gives.
std::optional<ChatFrontmatter> read_written_frontmatter(std::string_view text) {
  ChatFrontmatter fm;
  // Points into fm.category_path while its "- " lines are being read. The first other line resets
  // it, so a later "- " line is treated as a key line.
  std::vector<std::string>* list = nullptr;
  auto flag = [](std::string_view v) -> std::optional<bool> {
    if (v == "true") return true;
    if (v == "false") return false;
    return std::nullopt;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t lf = text.find('\n', pos);
    // The writer ends each line with a line feed, so text without a final one cannot be its
    // output.
    if (lf == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    if (list && line.starts_with("- ")) {
      auto segment = written_scalar(line.substr(2));
      if (!segment) return std::nullopt;
      list->push_back(std::move(*segment));
      continue;
    }
    list = nullptr;
    if (line == "categoryPath:") {
      list = &fm.category_path.emplace();
      continue;
    }
    // Splits at the first ": ", which belongs to the key, so `title: 'a: b'` gives the raw value
    // 'a: b' with its quotes.
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, colon), raw = line.substr(colon + 2);
    if (key == "searchEnabled" || key == "categoryPathManual" || key == "scheduleHub") {
      auto value = flag(raw);
      if (!value) return std::nullopt;
      (key == "searchEnabled" ? fm.search_enabled : key == "scheduleHub" ? fm.schedule_hub : fm.category_path_manual) =
          *value;
    } else if (key == "categoryAutoAtUserTurns") {
      std::int32_t n = 0;
      const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), n);
      if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
      fm.category_auto_at_user_turns = n;
    } else if (key == "categoryPath" && raw == "[]") {
      fm.category_path.emplace();
    } else {
      auto value = written_scalar(raw);
      if (!value) return std::nullopt;
      if (key == "chatId") fm.chat_id = std::move(*value);
      else if (key == "title") fm.title = std::move(*value);
      else if (key == "createdAt") fm.created_at = std::move(*value);
      else if (key == "updatedAt") fm.updated_at = std::move(*value);
      else if (key == "searchExperience") fm.search_experience = std::move(*value);
      else return std::nullopt;
    }
  }
  // Rendered into a buffer each thread keeps (a front matter is a few hundred bytes).
  thread_local std::string rendered;
  rendered.clear();
  append_chat_frontmatter_yaml(fm, rendered);
  // This comparison stands in for the checks skipped above: key order, duplicates, missing
  // required fields and odd spellings. `title: 007` is read as 007 but rendered as '007', so it
  // goes to the YAML parser.
  const bool same = rendered == text;
  // Drops an unusually large buffer so the thread does not hold it for good. It must follow the
  // comparison, since the swap discards the rendered text.
  if (rendered.capacity() > 64 * 1024) std::string().swap(rendered);
  if (!same) return std::nullopt;
  return fm;
}

}  // namespace

Result<ChatFrontmatter> parse_chat_frontmatter_yaml(std::string_view yaml_text) {
  // An empty result here means only that the text is not in the written form; errors are reported
  // by the full parse below.
  if (auto written = read_written_frontmatter(yaml_text)) return std::move(*written);
  auto doc = yaml::parse_document(yaml_text);
  if (!doc.ok()) return doc.error();
  const Node& root = *doc.value();
  // Lets an empty document take the normal path: the loop finds no entries and the result is the
  // missing field `chatId`.
  static const Node kEmptyMapping = [] {
    Node n;
    n.kind = Node::Kind::Mapping;
    return n;
  }();
  const Node* map = &root;
  if (root.is_null()) {
    map = &kEmptyMapping;
  } else if (root.kind != Node::Kind::Mapping) {
    return invalid_type(root, "struct ChatFrontmatter");
  }

  ChatFrontmatter fm;
  std::array<bool, kFieldCount> seen{};
  for (const auto& [key_node, value_node] : map->entries) {
    // Keys that are not scalars, and unknown keys below, are skipped without an error.
    if (key_node->kind != Node::Kind::Scalar) continue;
    const int f = field_of(key_node->value);
    if (f < 0) continue;
    // Reported under the camelCase name even when the document used the alias.
    if (seen[f]) return make_error("duplicate field `" + std::string(kFields[f].name) + "`");
    seen[f] = true;
    const Node& v = *value_node;
    Status st;
    switch (f) {
      case kChatId: st = assign(read_text(v), fm.chat_id); break;
      case kTitle: st = assign(read_text(v), fm.title); break;
      case kCreatedAt: st = assign(read_text(v), fm.created_at); break;
      case kUpdatedAt: st = assign(read_text(v), fm.updated_at); break;
      case kSearchExperience: st = assign(read_optional_text(v), fm.search_experience); break;
      case kSearchEnabled: st = assign(read_optional_bool(v), fm.search_enabled); break;
      case kCategoryPath: st = assign(read_optional_texts(v), fm.category_path); break;
      case kCategoryPathManual: st = assign(read_optional_bool(v), fm.category_path_manual); break;
      case kCategoryAutoAtUserTurns: st = assign(read_optional_i32(v), fm.category_auto_at_user_turns); break;
      case kScheduleHub: st = assign(read_optional_bool(v), fm.schedule_hub); break;
      default: break;
    }
    if (!st.ok()) return st.error();
  }
  // A null value still counts as seen. The first gap in this order is reported: with title and
  // updatedAt both absent, the error names title.
  for (int f : {kChatId, kTitle, kCreatedAt, kUpdatedAt})
    if (!seen[f]) return make_error("missing field `" + std::string(kFields[f].name) + "`");
  return fm;
}

namespace {

// Appends without clearing `out`. Its exact bytes matter to read_written_frontmatter: after a
// change of key order or spelling, text written earlier no longer matches and takes the slower
// YAML parse.
void append_chat_frontmatter_yaml(const ChatFrontmatter& fm, std::string& out) {
  auto text_line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += ": ";
    out += scalar_text(value, true);
    out += '\n';
  };
  auto bool_line = [&](std::string_view key, bool value) {
    out += key;
    out += value ? ": true\n" : ": false\n";
  };
  text_line("chatId", fm.chat_id);
  text_line("title", fm.title);
  text_line("createdAt", fm.created_at);
  text_line("updatedAt", fm.updated_at);
  // An unset optional gets no line, so a key that was null on reading disappears when written
  // again.
  if (fm.search_experience) text_line("searchExperience", *fm.search_experience);
  if (fm.search_enabled) bool_line("searchEnabled", *fm.search_enabled);
  if (fm.category_path) {
    // The explicit `[]` is needed because a bare "categoryPath:" would read back as null, which
    // means unset.
    if (fm.category_path->empty()) {
      out += "categoryPath: []\n";
    } else {
      out += "categoryPath:\n";
      for (const auto& segment : *fm.category_path) {
        out += "- ";
        // No block form here, since reads_back tests a block only as the value of a key; a segment
        // with a line feed is double-quoted.
        out += scalar_text(segment, false);
        out += '\n';
      }
    }
  }
  if (fm.category_path_manual) bool_line("categoryPathManual", *fm.category_path_manual);
  if (fm.category_auto_at_user_turns) {
    out += "categoryAutoAtUserTurns: ";
    out += std::to_string(*fm.category_auto_at_user_turns);
    out += '\n';
  }
  if (fm.schedule_hub) bool_line("scheduleHub", *fm.schedule_hub);
}

}  // namespace

std::string render_chat_frontmatter_yaml(const ChatFrontmatter& fm) {
  std::string out;
  out.reserve(256);
  append_chat_frontmatter_yaml(fm, out);
  return out;
}

}  // namespace quorvel::markdown_chat
