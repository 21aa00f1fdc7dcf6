// "conversation.md": the writer, the reader and the fence rule.
#include <algorithm>
#include <set>

#include "markdown_chat/markdown_chat.hpp"
#include "markdown_chat/transcript_layout.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace {

constexpr std::string_view kHeader = "# Quorvel conversation\n\n";
constexpr std::string_view kExplanation =
    "Each message uses `## role \xC2\xB7 message-id \xC2\xB7 ISO-8601`, then a tilde fence with the raw text.\n\n";
constexpr std::string_view kHeadingSeparator = " \xC2\xB7 ";  // space, U+00B7 MIDDLE DOT, space

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

struct Heading {
  std::string_view role, id, timestamp;
  std::size_t line_end;  // index of the LF that ends the heading line, or the text size
};

// Matches "## (user|assistant|system) · <36 id chars> · (.+)" on the line starting at `pos`.
std::optional<Heading> match_heading(std::string_view body, std::size_t pos) {
  std::string_view line = body.substr(pos);
  const std::size_t lf = line.find('\n');
  const std::size_t line_end = lf == std::string_view::npos ? body.size() : pos + lf;
  line = line.substr(0, lf);
  if (!line.starts_with("## ")) return std::nullopt;
  line.remove_prefix(3);
  std::string_view role;
  for (std::string_view r : {"user", "assistant", "system"}) {
    if (line.starts_with(r) && line.substr(r.size()).starts_with(kHeadingSeparator)) {
      role = r;
      break;
    }
  }
  if (role.empty()) return std::nullopt;
  line.remove_prefix(role.size() + kHeadingSeparator.size());
  if (line.size() < 36) return std::nullopt;
  const std::string_view id = line.substr(0, 36);
  if (!std::all_of(id.begin(), id.end(), is_id_char)) return std::nullopt;
  line.remove_prefix(36);
  if (!line.starts_with(kHeadingSeparator)) return std::nullopt;
  line.remove_prefix(kHeadingSeparator.size());
  if (line.empty()) return std::nullopt;
  return Heading{role, id, line, line_end};
}

// A file converted wholesale to CR LF line ends (every LF preceded by CR) is read
// as LF text. The writer always emits bare LFs, so its own files are never touched.
std::optional<std::string> crlf_as_lf(std::string_view text) {
  std::size_t lf_count = 0;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    if (i == 0 || text[i - 1] != '\r') return std::nullopt;
    ++lf_count;
  }
  if (lf_count == 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() - lf_count);
  std::size_t start = 0;
  for (std::size_t i = text.find("\r\n"); i != std::string_view::npos; i = text.find("\r\n", start)) {
    out.append(text.substr(start, i - start));
    out += '\n';
    start = i + 2;
  }
  out.append(text.substr(start));
  return out;
}

// Reads an LF transcript: the front matter, then each message in file order, handed to
// `on_message(heading, content, timestamp)` with views into `text`. Stops at the first failure.
// `on_message` also receives where its section begins and where the text after its closing
// fence line begins, as offsets into the body; `parts` (when given) receives the YAML and body.
struct ScannedParts {
  std::string_view yaml, body;
};

template <typename OnMessage>
Result<ChatFrontmatter> scan_lf_text(std::string_view text, OnMessage&& on_message, ScannedParts* parts = nullptr) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t open_len;
  if (text.starts_with("---\n")) {
    open_len = 4;
  } else if (text.starts_with("---\r\n")) {
    open_len = 5;
  } else {
    return make_error("missing YAML frontmatter");
  }
  const std::string_view rest = text.substr(open_len);
  const std::size_t close_lf = rest.find("\n---\n");
  const std::size_t close_crlf = rest.find("\n---\r\n");
  const std::size_t close = std::min(close_lf, close_crlf);
  if (close == std::string_view::npos) return make_error("missing closing frontmatter ---");
  // The LF before the closing line ends the YAML's last line, so a block scalar
  // written last keeps its final line break.
  const std::string_view yaml_text = rest.substr(0, close + 1);
  const std::string_view body = rest.substr(close + (close == close_lf ? 5 : 6));
  if (parts) *parts = ScannedParts{yaml_text, body};

  auto fm = parse_chat_frontmatter_yaml(yaml_text);
  if (!fm.ok()) return fm.error();

  std::size_t pos = 0;  // always at a line start
  while (pos < body.size()) {
    auto heading = match_heading(body, pos);
    if (!heading) {
      const std::size_t lf = body.find('\n', pos);
      if (lf == std::string_view::npos) break;
      pos = lf + 1;
      continue;
    }
    std::size_t p = heading->line_end;
    while (p < body.size() && (body[p] == '\n' || body[p] == '\r')) ++p;
    if (p >= body.size()) return make_error("expected fence after heading");
    const std::size_t fence_lf = body.find('\n', p);
    std::string_view fence_line = body.substr(p, fence_lf == std::string_view::npos ? fence_lf : fence_lf - p);
    if (fence_line.ends_with('\r')) fence_line.remove_suffix(1);
    if (fence_line.size() < 3 || fence_line.find_first_not_of('~') != std::string_view::npos)
      return make_error("invalid message fence");
    const std::size_t tildes_end = p + fence_line.size();
    if (fence_lf == std::string_view::npos) return make_error("unclosed message fence");
    const std::size_t content_start = fence_lf + 1;

    // The closing fence: the first line after the opening one that is exactly the fence
    // (a CR before its LF is tolerated for hand-edited files).
    const std::string needle = "\n" + std::string(fence_line);
    std::size_t close_at = std::string_view::npos;
    std::size_t after_close = 0;
    bool closing_has_cr = false;
    for (std::size_t s = body.find(needle, tildes_end); s != std::string_view::npos; s = body.find(needle, s + 1)) {
      const std::size_t e = s + needle.size();
      if (e < body.size() && body[e] == '\n') {
        close_at = s;
        after_close = e + 1;
        break;
      }
      if (e + 1 < body.size() && body[e] == '\r' && body[e + 1] == '\n') {
        close_at = s;
        after_close = e + 2;
        closing_has_cr = true;
        break;
      }
    }
    if (close_at == std::string_view::npos) return make_error("unclosed message fence");

    std::string_view content;
    if (close_at > content_start) {
      content = body.substr(content_start, close_at - content_start);
      if (closing_has_cr && content.ends_with('\r')) content.remove_suffix(1);
    }
    // A body is read without the Unicode white space at its ends, as the page's reader does.
    content = utf8::trim_white_space(content);
    auto ts = parse_heading_timestamp_ms(heading->timestamp);
    if (!ts.ok()) return ts.error();
    on_message(*heading, content, ts.value(), pos, after_close);
    pos = after_close;
  }
  return std::move(fm.value());
}

Result<Conversation> parse_lf_text(std::string_view text) {
  std::vector<ChatMessage> messages;
  auto fm = scan_lf_text(text, [&](const Heading& heading, std::string_view content, std::int64_t timestamp, auto...) {
    messages.push_back(
        ChatMessage{std::string(heading.id), std::string(heading.role), std::string(content), timestamp});
  });
  if (!fm.ok()) return fm.error();
  std::stable_sort(messages.begin(), messages.end(),
                   [](const ChatMessage& a, const ChatMessage& b) { return a.timestamp < b.timestamp; });
  return Conversation{std::move(fm.value()), std::move(messages)};
}

// The newest message is the last one in timestamp order (file order for ties), which is
// the last one in file order among those with the greatest timestamp.
Result<TranscriptHead> parse_lf_head(std::string_view text) {
  std::optional<std::int64_t> newest_at;
  std::string_view newest;
  auto fm = scan_lf_text(text, [&](const Heading&, std::string_view content, std::int64_t timestamp, auto...) {
    if (!newest_at || timestamp >= *newest_at) {
      newest_at = timestamp;
      newest = content;
    }
  });
  if (!fm.ok()) return fm.error();
  TranscriptHead head{std::move(fm.value()), std::nullopt};
  if (newest_at) head.newest_content = std::string(newest);
  return head;
}

}  // namespace

bool is_transcript_role(std::string_view role) { return role == "user" || role == "assistant" || role == "system"; }

bool is_transcript_message_id(std::string_view id) {
  return id.size() == 36 && std::all_of(id.begin(), id.end(), is_id_char);
}

std::string choose_message_fence(std::string_view content) {
  // A candidate of n tildes is refused when the content (after leading white space)
  // begins with n tildes, or when a line after the first is exactly n tildes.
  const std::string_view lead = utf8::trim_white_space_start(content);
  const std::size_t lead_run = std::min(lead.find_first_not_of('~'), lead.size());
  std::set<std::size_t> line_runs;
  for (std::size_t lf = content.find('\n'); lf != std::string_view::npos; lf = content.find('\n', lf + 1)) {
    const std::size_t start = lf + 1;
    const std::size_t end = std::min(content.find('\n', start), content.size());
    std::string_view line = content.substr(start, end - start);
    // The reader also closes at a fence line that ends in CR, so such lines count too.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 3 && line.find_first_not_of('~') == std::string_view::npos) line_runs.insert(line.size());
  }
  std::size_t n = std::max<std::size_t>(3, lead_run + 1);
  while (line_runs.count(n)) ++n;
  return std::string(n, '~');
}

std::string render_conversation_md(const ChatFrontmatter& frontmatter, const std::vector<ChatMessage>& messages) {
  std::size_t size = 512;
  for (const auto& m : messages) size += m.content.size() + 128;
  std::string out;
  out.reserve(size);
  out += "---\n";
  out += render_chat_frontmatter_yaml(frontmatter);
  if (!out.ends_with('\n')) out += '\n';
  out += "---\n\n";
  out += kHeader;
  out += kExplanation;
  for (const auto& m : messages) {
    append_message_section(out, m);
    out += '\n';
  }
  return out;
}

Result<Conversation> parse_conversation_md(std::string_view text) {
  if (auto lf = crlf_as_lf(text)) return parse_lf_text(*lf);
  return parse_lf_text(text);
}

Result<TranscriptHead> parse_transcript_head(std::string_view text) {
  if (auto lf = crlf_as_lf(text)) return parse_lf_head(*lf);
  return parse_lf_head(text);
}

std::optional<Result<TranscriptEndsHead>> transcript_head_from_ends(std::string_view start, std::string_view tail) {
  if (start.find('\r') != std::string_view::npos || tail.find('\r') != std::string_view::npos) return std::nullopt;
  while (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  if (!start.starts_with("---\n")) return std::nullopt;
  const std::size_t close = start.substr(4).find("\n---\n");
  if (close == std::string_view::npos) return std::nullopt;

  // The last message, from the end: a closing fence line, the nearest line above it equal to
  // that fence, blank lines, and a heading. Any other line of tildes only in between (one the
  // reader could take for a fence) leaves the question to the whole-file reader.
  std::string_view t = tail;
  if (!t.ends_with('\n')) return std::nullopt;
  while (t.ends_with('\n')) t.remove_suffix(1);
  const std::size_t closing_start = t.rfind('\n') == std::string_view::npos ? 0 : t.rfind('\n') + 1;
  const std::string_view fence = t.substr(closing_start);
  if (closing_start == 0 || fence.size() < 3 || fence.find_first_not_of('~') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t close_at = closing_start - 1;  // the LF before the closing line
  if (close_at < fence.size() + 1) return std::nullopt;
  // The nearest whole line above equal to the fence, found line by line from the end.
  std::size_t opening_lf = std::string_view::npos;
  for (std::size_t line_end = close_at; line_end > 0;) {
    const std::size_t lf = t.rfind('\n', line_end - 1);
    if (lf == std::string_view::npos) break;
    if (t.substr(lf + 1, line_end - lf - 1) == fence) {
      opening_lf = lf;
      break;
    }
    line_end = lf;
  }
  if (opening_lf == std::string_view::npos) return std::nullopt;
  const std::size_t opening = opening_lf + 1;
  const std::size_t content_start = opening + fence.size() + 1;
  for (std::size_t line = content_start; line < close_at;) {
    const std::size_t end = t.find('\n', line);
    const std::string_view text_line = t.substr(line, end - line);
    if (text_line.size() >= 3 && text_line.find_first_not_of('~') == std::string_view::npos) return std::nullopt;
    line = end + 1;
  }
  std::size_t heading_end = opening_lf;
  while (heading_end > 0 && t[heading_end - 1] == '\n') --heading_end;
  const std::size_t heading_lf = heading_end == 0 ? std::string_view::npos : t.rfind('\n', heading_end - 1);
  if (heading_lf == std::string_view::npos) return std::nullopt;
  const std::size_t heading_start = heading_lf + 1;
  auto heading = match_heading(t, heading_start);
  if (!heading || heading->line_end != heading_end) return std::nullopt;
  const std::string_view from_heading = tail.substr(heading_start);
  if (!utf8::is_valid(start.substr(0, 4 + close + 5)) || !utf8::is_valid(from_heading)) return std::nullopt;

  auto fm = parse_chat_frontmatter_yaml(start.substr(4, close + 1));
  if (!fm.ok()) return Result<TranscriptEndsHead>(fm.error());
  auto ts = parse_heading_timestamp_ms(heading->timestamp);
  if (!ts.ok()) return Result<TranscriptEndsHead>(ts.error());
  TranscriptEndsHead head{std::move(fm.value()), std::string_view(), heading_start};
  if (close_at > content_start) {
    head.newest_content = utf8::trim_white_space(t.substr(content_start, close_at - content_start));
  }
  return Result<TranscriptEndsHead>(std::move(head));
}

namespace {

// Reads an LF transcript with what lies around its sections (see transcript_layout.hpp).
Result<LaidOutTranscript> parse_lf_layout(std::string_view text) {
  struct Section {
    ChatMessage message;
    std::size_t start, end;
  };
  std::vector<Section> sections;
  ScannedParts parts;
  auto fm = scan_lf_text(
      text,
      [&](const Heading& heading, std::string_view content, std::int64_t timestamp, std::size_t start,
          std::size_t end) {
        sections.push_back(Section{
            ChatMessage{std::string(heading.id), std::string(heading.role), std::string(content), timestamp}, start,
            end});
      },
      &parts);
  if (!fm.ok()) return fm.error();
  LaidOutTranscript out;
  out.conversation.frontmatter = std::move(fm.value());
  out.layout.yaml = std::string(parts.yaml);
  const std::string_view body = parts.body;
  out.layout.preamble = std::string(body.substr(0, sections.empty() ? body.size() : sections.front().start));
  std::vector<std::pair<ChatMessage, std::string>> laid;
  laid.reserve(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t next = i + 1 < sections.size() ? sections[i + 1].start : body.size();
    laid.emplace_back(std::move(sections[i].message),
                      std::string(body.substr(sections[i].end, next - sections[i].end)));
  }
  std::stable_sort(laid.begin(), laid.end(),
                   [](const auto& a, const auto& b) { return a.first.timestamp < b.first.timestamp; });
  for (auto& [message, gap] : laid) {
    out.conversation.messages.push_back(std::move(message));
    out.layout.gaps.push_back(std::move(gap));
  }
  // Cut short: the writer ends every file with a line feed, every section with an empty line,
  // and a file without messages with its whole header.
  const std::string_view last_part = sections.empty() ? body : body.substr(sections.back().end);
  out.layout.looks_cut = !text.ends_with('\n') || (sections.empty() && last_part != writer_preamble() &&
                                                    writer_preamble().starts_with(last_part)) ||
                         (!sections.empty() && last_part.empty());
  return out;
}

}  // namespace

std::string_view writer_preamble() {
  static const std::string preamble = "\n" + std::string(kHeader) + std::string(kExplanation);
  return preamble;
}

void append_message_section(std::string& out, const ChatMessage& m) {
  const std::string fence = choose_message_fence(m.content);
  out += "## ";
  out += m.role;
  out += kHeadingSeparator;
  out += m.id;
  out += kHeadingSeparator;
  out += format_iso_timestamp_ms(m.timestamp);
  out += "\n\n";
  out += fence;
  out += '\n';
  out += m.content;
  out += '\n';
  out += fence;
  out += '\n';
}

Result<LaidOutTranscript> parse_transcript_layout(std::string_view text) {
  if (auto lf = crlf_as_lf(text)) return parse_lf_layout(*lf);
  return parse_lf_layout(text);
}

}  // namespace quorvel::markdown_chat
