// What people write by hand into a transcript: heading times in their own forms, files saved
// in another encoding, notes, comments and keys of their own.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <regex>

#include "markdown_chat/transcript_layout.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace {

std::optional<std::string> iconv_to_utf8(std::string_view bytes, const char* from) {
  iconv_t cd = ::iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t done = 0;
  bool ok = true;
  while (in_left > 0) {
    char* dst = out.data() + done;
    std::size_t out_left = out.size() - done;
    const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &out_left);
    done = out.size() - out_left;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    out.resize(out.size() * 2);
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(done);
  return out;
}

// The top-level entries of a block-mapping front matter: a key line at column 0 with the
// lines below it (indented, or "- " items of a sequence), or a comment line of its own.
struct YamlChunk {
  std::string key;  // empty for a comment line
  std::string text;
};

std::string key_of_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  std::string_view key = line.substr(0, colon);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
  if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front())
    key = key.substr(1, key.size() - 2);
  return std::string(key);
}

std::vector<YamlChunk> yaml_chunks(std::string_view yaml) {
  std::vector<YamlChunk> chunks;
  std::size_t pos = 0;
  while (pos < yaml.size()) {
    const std::size_t lf = yaml.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? yaml.size() : lf + 1;
    const std::string_view line = yaml.substr(pos, end - pos);
    pos = end;
    const bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (blank) continue;
    if (line.front() == '#') {
      chunks.push_back(YamlChunk{"", std::string(line)});
    } else if (line.front() == ' ' || line.front() == '\t' || line.front() == '-') {
      if (chunks.empty()) chunks.push_back(YamlChunk{"?", ""});
      chunks.back().text += line;
    } else {
      chunks.push_back(YamlChunk{key_of_line(line), std::string(line)});
    }
  }
  for (auto& c : chunks)
    if (!c.text.ends_with('\n')) c.text += '\n';
  return chunks;
}

bool is_known_key(std::string_view key) {
  static constexpr std::string_view kKnown[] = {
      "chatId", "chat_id", "title", "createdAt", "created_at", "updatedAt", "updated_at", "searchExperience",
      "search_experience", "searchEnabled", "search_enabled", "categoryPath", "category_path",
      "categoryPathManual", "category_path_manual", "categoryAutoAtUserTurns", "category_auto_at_user_turns",
      "scheduleHub", "schedule_hub"};
  return std::find(std::begin(kKnown), std::end(kKnown), key) != std::end(kKnown);
}

// What the reader returns for `text`, for comparing two files.
std::optional<Conversation> read_back(std::string_view text) {
  auto conv = parse_conversation_md(text);
  if (!conv.ok()) return std::nullopt;
  return std::move(conv.value());
}

// Text that is not all UTF-8: a file saved in Latin-1 (Windows-1252), or a UTF-8 file with a
// few bytes of another encoding in it (a note typed in another editor, a character cut in
// half). Every well-formed UTF-8 sequence stays as it is and every other byte reads as its
// Windows-1252 character (the five bytes that code leaves out as their Latin-1 controls), so
// the UTF-8 parts read the same as in a file without the stray bytes: the front matter and the
// newest message, which the chat list reads from the file's two ends, read as the chat shows
// them.
std::string utf8_with_stray_bytes_as_windows_1252(std::string_view bytes) {
  static constexpr char16_t k80To9F[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (const auto sequence = utf8::decode(bytes, i)) {
      out.append(bytes.substr(i, sequence->length));
      i += sequence->length;
      continue;
    }
    const char32_t cp = c < 0xA0 ? k80To9F[c - 0x80] : c;
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    ++i;
  }
  return out;
}

}  // namespace

Result<std::int64_t> parse_heading_timestamp_ms(std::string_view text) {
  auto strict = parse_iso_timestamp_ms(text);
  if (strict.ok()) return strict;
  static const std::regex kHandWritten(
      R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[Tt ]+(\d{1,2}):(\d{2})(?::(\d{2})(\.\d+)?)?)?\s*(Z|z|UTC|GMT|[+-]\d{2}:?\d{2})?\s*$)");
  std::cmatch m;
  const std::string owned(text);
  if (!std::regex_match(owned.c_str(), m, kHandWritten)) return strict;
  auto two = [](const std::string& s) { return s.size() == 1 ? "0" + s : s; };
  std::string zone = m[8].matched ? m[8].str() : "Z";
  if (zone == "UTC" || zone == "GMT" || zone == "z") zone = "Z";
  if (zone.size() == 5) zone.insert(3, ":");
  const std::string canonical = m[1].str() + "-" + two(m[2].str()) + "-" + two(m[3].str()) + "T" +
                                (m[4].matched ? two(m[4].str()) : "00") + ":" + (m[5].matched ? m[5].str() : "00") +
                                ":" + (m[6].matched ? m[6].str() : "00") + (m[7].matched ? m[7].str() : "") + zone;
  auto lenient = parse_iso_timestamp_ms(canonical);
  if (lenient.ok()) return lenient;
  return strict;
}

std::optional<std::string> transcript_text_from_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return iconv_to_utf8(bytes.substr(2), "UTF-16LE");
  if (bytes.starts_with("\xFE\xFF")) return iconv_to_utf8(bytes.substr(2), "UTF-16BE");
  if (utf8::is_valid(bytes)) return std::string(bytes);
  return utf8_with_stray_bytes_as_windows_1252(bytes);
}

RenderedTranscript render_keeping_hand_edits(const Conversation& before, const TranscriptLayout& layout,
                                             const Conversation& after) {
  RenderedTranscript plain{render_conversation_md(after.frontmatter, after.messages), {}};

  // Front matter: the keys this store knows are written again; foreign entries and comments
  // follow them as they were. A known key holding a comment cannot be carried.
  std::string foreign_yaml;
  for (const auto& chunk : yaml_chunks(layout.yaml)) {
    if (chunk.key.empty() || !is_known_key(chunk.key)) {
      foreign_yaml += chunk.text;
    } else if (chunk.text.find(" #") != std::string::npos || chunk.text.find("\t#") != std::string::npos) {
      plain.dropped.push_back("a comment on the front-matter key \"" + chunk.key + "\"");
    }
  }

  // Body: each section keeps the text that followed it; the text after a message the command
  // removed goes with the message before it.
  std::string preamble = layout.preamble;
  std::vector<std::string> gaps(after.messages.size());
  std::map<std::pair<std::string, int>, std::size_t> index_after;
  {
    std::map<std::string, int> seen;
    for (std::size_t j = 0; j < after.messages.size(); ++j)
      index_after[{after.messages[j].id, seen[after.messages[j].id]++}] = j;
  }
  std::map<std::string, int> seen;
  std::string* last = &preamble;
  for (std::size_t i = 0; i < before.messages.size() && i < layout.gaps.size(); ++i) {
    const std::string& gap = layout.gaps[i];
    const auto it = index_after.find({before.messages[i].id, seen[before.messages[i].id]++});
    if (it != index_after.end()) {
      last = &gaps[it->second];
      *last += gap;
    } else if (gap != "\n") {
      *last += gap;
    }
  }

  const bool body_edited = preamble != writer_preamble() ||
                           std::any_of(gaps.begin(), gaps.end(), [](const std::string& g) { return !g.empty() && g != "\n"; });
  if (foreign_yaml.empty() && !body_edited) return plain;

  std::string out = "---\n";
  out += render_chat_frontmatter_yaml(after.frontmatter);
  if (!out.ends_with('\n')) out += '\n';
  out += foreign_yaml;
  out += "---\n";
  out += preamble;
  for (std::size_t j = 0; j < after.messages.size(); ++j) {
    if (!out.ends_with('\n')) out += '\n';
    append_message_section(out, after.messages[j]);
    out += gaps[j].empty() ? std::string("\n") : gaps[j];
  }
  // Carried only when the reader returns exactly what it returns from the plain file.
  const auto expected = read_back(plain.text);
  const auto carried = read_back(out);
  if (expected && carried && expected->frontmatter == carried->frontmatter &&
      expected->messages == carried->messages) {
    return RenderedTranscript{std::move(out), std::move(plain.dropped)};
  }
  if (!foreign_yaml.empty()) plain.dropped.push_back("front-matter keys or comments the store does not use");
  if (body_edited) plain.dropped.push_back("text written between or after the messages");
  return plain;
}

}  // namespace quorvel::markdown_chat
