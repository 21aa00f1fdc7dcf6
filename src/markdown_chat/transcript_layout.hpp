// What a transcript holds besides what the reader returns, and how a rewrite keeps it.
//
// People edit "conversation.md" by hand: a note between two messages or at the end, a key of
// their own or a comment in the front matter, a heading the reader no longer recognises (whose
// section then reads as plain text). The reader passes over all of that; a rewrite carries it
// through verbatim where the file can hold it without changing what the reader returns: text
// after a section stays after that section, foreign front-matter entries and comments stay
// after the known keys. Whatever cannot be carried is reported, so the caller can keep the
// previous file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markdown_chat/markdown_chat.hpp"

namespace quorvel::markdown_chat {

struct TranscriptLayout {
  std::string yaml;                // the front matter's YAML text as found (ends with LF)
  std::string preamble;            // the body before the first section
  std::vector<std::string> gaps;   // per message, in the reader's order: the text after its section
  bool looks_cut = false;          // ends where the writer never stops (a file being written)
};

struct LaidOutTranscript {
  Conversation conversation;
  TranscriptLayout layout;
};

// The reader (`parse_conversation_md`) with the layout around its sections.
Result<LaidOutTranscript> parse_transcript_layout(std::string_view text);

// The body the writer puts before the first section, and one section without its empty line.
std::string_view writer_preamble();
void append_message_section(std::string& out, const ChatMessage& message);

// The heading time: the timestamp reader's forms, and the forms people write by hand
// ("2026-01-01 11:30", "2026-01-01T11:30:05", "2026-01-01"), read as UTC when they name no zone.
Result<std::int64_t> parse_heading_timestamp_ms(std::string_view text);

// A transcript's bytes as UTF-8 text: UTF-8 as it is (a UTF-8 byte order mark kept for the
// reader), UTF-16 with a byte order mark decoded, anything else read as Latin-1 (Windows-1252)
// byte by byte where it is not well-formed UTF-8 (a UTF-8 file with a few stray bytes keeps its
// UTF-8 text). None for UTF-16 that does not decode.
std::optional<std::string> transcript_text_from_bytes(std::string_view bytes);

// The new file for `after` (the records a command made from `before`, read with `layout`),
// keeping the hand edits of `layout`. `dropped` lists in plain words what could not be
// carried (then the text is the writer's plain form).
struct RenderedTranscript {
  std::string text;
  std::vector<std::string> dropped;
};
RenderedTranscript render_keeping_hand_edits(const Conversation& before, const TranscriptLayout& layout,
                                             const Conversation& after);

}  // namespace quorvel::markdown_chat
