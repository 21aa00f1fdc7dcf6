// A YAML document as a small tree, read with libyaml's event parser.
// Unlike a loader that folds mappings into maps, the tree keeps every mapping
// entry in file order (so duplicate keys stay visible) and each scalar's style
// (so a quoted 'null' stays text while a plain null is null).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/result.hpp"

namespace quorvel::markdown_chat::yaml {

struct Node {
  enum class Kind { Scalar, Sequence, Mapping };
  Kind kind = Kind::Scalar;
  std::string value;  // scalars
  bool plain = true;  // scalars: written without quotes or block indicator
  std::vector<std::shared_ptr<const Node>> items;  // sequences
  std::vector<std::pair<std::shared_ptr<const Node>, std::shared_ptr<const Node>>> entries;  // mappings

  // A plain scalar that YAML reads as null: empty, "~", "null", "Null", "NULL".
  bool is_null() const;
  // "string \"x\"", "sequence", "map": how the reader's errors name a value.
  std::string describe() const;
};

// Parses one YAML document. An empty stream gives a null scalar. More than one
// document, an unknown alias and a syntax error fail with a descriptive text.
Result<std::shared_ptr<const Node>> parse_document(std::string_view text);

}  // namespace quorvel::markdown_chat::yaml
