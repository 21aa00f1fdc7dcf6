// Writer -> reader: any texts the page could send as a title, a category segment or an id
// must be written so that the reader accepts the file (and, for UTF-8 texts, reads them back
// exactly). Input: NUL-separated fields; the first byte's bits choose the optional keys.
#include "fuzz_util.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "quorvel/utf8.hpp"

namespace mc = quorvel::markdown_chat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  auto f = quorvel::fuzz::fields(quorvel::fuzz::as_text(data + 1, size - 1));
  f.resize(std::max<std::size_t>(f.size(), 6));
  mc::ChatFrontmatter fm;
  fm.chat_id = f[0];
  fm.title = f[1];
  fm.created_at = f[2];
  fm.updated_at = f[3];
  if (flags & 1) fm.search_experience = f[4];
  if (flags & 2) fm.category_path = std::vector<std::string>(f.begin() + 5, f.end());
  if (flags & 4) fm.search_enabled = (flags & 8) != 0;
  if (flags & 16) fm.category_auto_at_user_turns = static_cast<std::int32_t>(flags) - 128;
  const std::string yaml = mc::render_chat_frontmatter_yaml(fm);
  auto back = mc::parse_chat_frontmatter_yaml(yaml);
  if (!back.ok()) quorvel::fuzz::fail("written front matter does not read: " + back.error_message() + "\n" + yaml);
  bool all_utf8 = true;
  for (const auto& field : f) all_utf8 = all_utf8 && quorvel::utf8::is_valid(field);
  if (all_utf8 && !(*back == fm)) quorvel::fuzz::fail("front matter changed:\n" + yaml);
  return 0;
}
