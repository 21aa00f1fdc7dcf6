/*
 * Writes a skill draft's front matter as YAML text and reads such text back through yaml-cpp. On
 * the way out, texts pass through yaml_scalar, which picks a scalar style from the characters they
 * hold. On the way in, the reader uses the node tag to tell a plain null or number from a quoted
 * one, so the quoting rules and the null and marker checks depend on each other. The first failure
 * ends a read, and parser exceptions come back as error results.
 */
#include "skill_yaml.hpp"

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstdio>
#include <regex>
#include <set>

namespace quorvel::skill_storage {
namespace {

// Texts that a YAML reader could take for a boolean, null or number if they stood unquoted. The
// list includes the older forms such as "yes" and the base-60 "1:20", which some readers still
// convert. A version like "1.2.0" does not match and stays plain.
bool reads_as_other_type(std::string_view s) {
  static const std::set<std::string, std::less<>> kWords = {
      "~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "y",   "Y",   "n",
      "N",   "yes",  "Yes",  "YES",  "no",   "No",   "NO",   "on",    "On",    "ON",    "off", "Off", "OFF"};
  if (kWords.count(s) != 0) return true;
  static const std::regex kNumber(
      R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$|^0x[0-9a-fA-F]+$|^0o[0-7]+$|^0b[01]+$|^[-+]?\.(inf|Inf|INF)$|^\.(nan|NaN|NAN)$|^[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+$)");
  return std::regex_match(std::string(s), kNumber);
}

bool can_be_plain(std::string_view s) {
  // The empty test has to come first, since the checks below use front() and back().
  if (s.empty() || reads_as_other_type(s)) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  static constexpr std::string_view kIndicators = ",[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s.front()) != std::string_view::npos) return false;
  // These three characters are indicators only when alone or before a space: "- dash" needs
  // quotes, "-dash" does not.
  if ((s.front() == '-' || s.front() == '?' || s.front() == ':') && (s.size() == 1 || s[1] == ' ')) return false;
  if (s.rfind("---", 0) == 0 || s.rfind("...", 0) == 0) return false;
  // A colon inside a word is harmless, so the timestamp 2025-03-04T09:15:02+00:00 stays plain,
  // while "a: b", "x #y" and "key:" would be read as a mapping or a comment.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos || s.back() == ':') return false;
  return true;
}

// Characters only a double-quoted scalar can carry (controls, YAML's extra line breaks, BOM).
bool needs_escapes(std::string_view s, bool allow_line_feed) {
  // Works on UTF-8 bytes, so the multi-byte characters are matched by their full sequences. A tab
  // is below 0x20 and counts as well, which sends "tab\there" to double quotes.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n' && allow_line_feed) continue;
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;  // U+0085
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      return true;  // U+2028, U+2029
    }
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
        static_cast<unsigned char>(s[i + 2]) == 0xBF) {
      return true;  // U+FEFF
    }
  }
  return false;
}

// Must escape whatever needs_escapes reports. The `continue` in the switch goes on with the outer
// loop, and each multi-byte match moves i past its remaining bytes so that they are not copied
// again after the escape.
std::string double_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      out += "\\N";
      i += 1;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               static_cast<unsigned char>(s[i + 2]) == 0xA8) {
      out += "\\L";
      i += 2;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               static_cast<unsigned char>(s[i + 2]) == 0xA9) {
      out += "\\P";
      i += 2;
    } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
               static_cast<unsigned char>(s[i + 2]) == 0xBF) {
      out += "\\uFEFF";
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// A doubled quote is the only escape in this style, so control characters and line breaks must
// have been sent elsewhere before.
std::string single_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "''";
    else out.push_back(c);
  }
  return out + "'";
}

// Needs a text with at least one character other than a line feed. The text's trailing breaks
// choose the chomping sign: none gives "|-", one gives "|", more give "|+". The result carries no
// final line feed, because both callers add it.
std::string literal_block(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == '\n') --end;
  const std::size_t trailing = s.size() - end;
  std::string out = "|";
  if (s.front() == ' ') out += "2";
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  std::size_t start = 0;
  const std::string_view body = s.substr(0, end);
  for (;;) {
    const auto lf = body.find('\n', start);
    // On the last line lf is npos and substr cuts the oversized length down to what is left.
    const std::string_view line = body.substr(start, lf - start);
    out += "\n";
    if (!line.empty()) out += "  " + std::string(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // The caller's line feed stands for the first trailing break, so one fewer is written:
  // "breaks\n\n\n" adds two here.
  for (std::size_t k = 1; k < trailing; ++k) out += "\n";
  return out;
}

void append_entry(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ": ";
  out += yaml_scalar(value);
  out += "\n";
}

// ---- reading ---------------------------------------------------------------------------

std::string describe(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Sequence: return "sequence";
    case YAML::NodeType::Map: return "map";
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined: return "unit value";
    case YAML::NodeType::Scalar: break;
  }
  return "string \"" + node.Scalar() + "\"";
}

// yaml-cpp tags an unquoted scalar "?", so a plain null is a null while the quoted text 'null' or
// '' remains a string. Without the tag test, a title of "null" could not survive a save and a
// load.
bool is_null(const YAML::Node& node) {
  if (node.IsNull()) return true;
  if (!node.IsScalar() || node.Tag() != "?") return false;
  const std::string& v = node.Scalar();
  return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

// Takes the scalar's raw text whatever it looks like, so a hand-written `title: 2024` reads as
// "2024". A null is refused.
Result<std::string> read_text(const YAML::Node& node, std::string_view field) {
  if (!node.IsScalar() || is_null(node)) {
    return make_error(std::string(field) + ": invalid type: " + describe(node) + ", expected a string");
  }
  return node.Scalar();
}

// Accepts only an unquoted decimal integer from 0 to 255. The pattern guarantees at least one
// digit, which makes v[0] valid, and the length test runs before std::stoi so that a long number
// cannot overflow it. Whether the value is the expected marker is left to the caller: 2 passes
// here.
Result<std::uint8_t> read_marker(const YAML::Node& node) {
  static const std::regex kInteger(R"(^[-+]?[0-9]+$)");
  if (!node.IsScalar() || node.Tag() != "?" || !std::regex_match(node.Scalar(), kInteger)) {
    return make_error("quorvel_skill_draft: invalid type: " + describe(node) + ", expected u8");
  }
  const std::string& v = node.Scalar();
  const std::string digits = v.substr(v[0] == '+' || v[0] == '-' ? 1 : 0);
  const bool negative = v[0] == '-' && digits.find_first_not_of('0') != std::string::npos;
  if (negative || digits.size() > 3 || std::stoi(digits) > 255) {
    return make_error("quorvel_skill_draft: invalid value: integer `" + v + "`, expected u8");
  }
  return static_cast<std::uint8_t>(std::stoi(digits));
}

}  // namespace

std::string yaml_scalar(std::string_view s) {
  // Left bare, an empty value would read back as null.
  if (s.empty()) return "''";
  const bool has_line_feed = s.find('\n') != std::string_view::npos;
  if (has_line_feed) {
    // Text of nothing but line feeds has no lines for a literal block to keep.
    if (needs_escapes(s, true) || s.find_first_not_of('\n') == std::string_view::npos) return double_quoted(s);
    return literal_block(s);
  }
  // Escapes are tested before plain and single-quoted style, because neither can carry control
  // characters.
  if (needs_escapes(s, false)) return double_quoted(s);
  if (can_be_plain(s)) return std::string(s);
  return single_quoted(s);
}

std::string write_skill_draft_yaml(const SkillDraftYaml& d) {
  std::string out = "quorvel_skill_draft: " + std::to_string(d.quorvel_skill_draft) + "\n";
  append_entry(out, "title", d.title);
  append_entry(out, "description", d.description);
  if (d.steps.empty()) {
    // A bare `steps:` would be a null, which the reader refuses as not being a sequence.
    out += "steps: []\n";
  } else {
    out += "steps:\n";
    for (const auto& step : d.steps) out += "- " + yaml_scalar(step) + "\n";
  }
  // An unset optional is left out entirely; a set but empty one is written as '' and so stays
  // distinct.
  if (d.published_skill_id) append_entry(out, "published_skill_id", *d.published_skill_id);
  if (d.published_semver) append_entry(out, "published_semver", *d.published_semver);
  append_entry(out, "updated_at", d.updated_at);
  return out;
}

Result<SkillDraftYaml> read_skill_draft_yaml(std::string_view yaml) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(yaml));
  } catch (const YAML::Exception& e) {
    return make_error(e.what());
  }
  // An empty document gives a null root; it is let through and then fails as a missing
  // `quorvel_skill_draft`.
  if (!root.IsMap() && !root.IsNull()) {
    return make_error("invalid type: " + describe(root) + ", expected struct SkillDraftYaml");
  }
  SkillDraftYaml out;
  std::set<std::string> seen;
  try {
    if (root.IsMap()) {
      for (const auto& entry : root) {
        if (!entry.first.IsScalar()) continue;
        const std::string key = entry.first.Scalar();
        static const std::set<std::string> kFields = {"quorvel_skill_draft", "title",           "description",
                                                      "steps",               "published_skill_id", "published_semver",
                                                      "updated_at"};
        if (kFields.count(key) == 0) continue;
        // Iterating the map shows repeated keys that a lookup by name would hide. This error comes
        // before the missing-field check, so a draft with two titles and no description reports
        // the duplicate.
        if (!seen.insert(key).second) return make_error("duplicate field `" + key + "`");
        const YAML::Node& value = entry.second;
        if (key == "quorvel_skill_draft") {
          auto marker = read_marker(value);
          if (!marker.ok()) return marker.error();
          out.quorvel_skill_draft = *marker;
        } else if (key == "title" || key == "description" || key == "updated_at") {
          auto text = read_text(value, key);
          if (!text.ok()) return text.error();
          (key == "title" ? out.title : key == "description" ? out.description : out.updated_at) = *text;
        } else if (key == "steps") {
          if (!value.IsSequence()) {
            return make_error("steps: invalid type: " + describe(value) + ", expected a sequence");
          }
          for (const auto& item : value) {
            auto text = read_text(item, "steps");
            if (!text.ok()) return text.error();
            out.steps.push_back(*text);
          }
        } else {
          auto& slot = key == "published_skill_id" ? out.published_skill_id : out.published_semver;
          // An explicit null means the same as an absent key: the slot stays nullopt.
          if (is_null(value)) continue;
          auto text = read_text(value, key);
          if (!text.ok()) return text.error();
          slot = *text;
        }
      }
    }
  } catch (const YAML::Exception& e) {
    return make_error(e.what());
  }
  // The order here decides which field is named when several are missing.
  for (const char* required : {"quorvel_skill_draft", "title", "description", "steps", "updated_at"}) {
    if (seen.count(required) == 0) return make_error(std::string("missing field `") + required + "`");
  }
  return out;
}

}  // namespace quorvel::skill_storage
