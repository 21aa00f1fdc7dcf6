// A nesting bound for JSON texts from outside the host (tool servers, the page, the network,
// files). The host serialises, compares and destroys JSON values recursively, so a value
// nested a hundred thousand levels deep would overflow the stack long after it was read;
// every boundary checks the text first and refuses it with a clear error.
#pragma once

#include <string_view>

#include "quorvel/result.hpp"

namespace quorvel {

// The deepest nesting of arrays and objects a JSON text may have (the outermost counts).
inline constexpr int kMaxJsonDepth = 128;

// Fails with "recursion limit exceeded at line {l} column {c}" (the position of the bracket
// that opens one level too many) when `text` nests arrays and objects deeper than
// `max_depth`. Brackets inside strings do not count. Anything else about the text is left
// to the parser: this check only bounds the depth.
Status check_json_depth(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace quorvel
