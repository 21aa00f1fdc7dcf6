/*
 * Scans JSON text once, without parsing it, and fails when brackets nest deeper than a limit, so
 * deep input can be refused before a recursive parser sees it. Brackets inside strings do not
 * count, and malformed JSON is not reported.
 */
#include "quorvel/json_depth.hpp"

#include <cstddef>
#include <string>

namespace quorvel {

Status check_json_depth(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character never ends the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '\n':
        ++line;
        line_start = i + 1;
        break;
      case '[':
      case '{':
        // The limit itself is allowed: with max_depth 2, "[[1]]" passes and "[[[" fails at column
        // 3. Columns count bytes from 1.
        if (++depth > max_depth) {
          return make_error("recursion limit exceeded at line " + std::to_string(line) + " column " +
                            std::to_string(i - line_start + 1));
        }
        break;
      case ']':
      case '}':
        // A stray closing bracket must not push depth below zero, or later opening brackets could
        // nest past the limit.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return {};
}

}  // namespace quorvel
