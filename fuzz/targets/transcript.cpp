// The transcript reader over any file text; what it accepts, the writer must write back so
// that it reads the same again.
#include "fuzz_util.hpp"
#include "markdown_chat/markdown_chat.hpp"

namespace mc = quorvel::markdown_chat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto conv = mc::parse_conversation_md(quorvel::fuzz::as_text(data, size));
  if (!conv.ok()) return 0;
  const std::string again = mc::render_conversation_md(conv->frontmatter, conv->messages);
  auto back = mc::parse_conversation_md(again);
  if (!back.ok()) quorvel::fuzz::fail("written transcript does not read: " + back.error_message() + "\n" + again);
  if (!(back->frontmatter == conv->frontmatter)) quorvel::fuzz::fail("front matter changed:\n" + again);
  if (back->messages != conv->messages) quorvel::fuzz::fail("messages changed:\n" + again);
  return 0;
}
