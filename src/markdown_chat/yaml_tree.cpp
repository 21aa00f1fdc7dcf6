/*
 * Turns libyaml's event stream into a tree of shared, read-only nodes by recursive descent. Each
 * call of parse_document makes its own Parser, whose run() checks the stream and document events
 * around a single root while node() builds that root. Both work on one current event: next() frees
 * it before fetching the following one, so anything needed from an event has to be copied out
 * first. Errors travel up as results, and the destructor then releases the parser and a still-held
 * event.
 */
#include "markdown_chat/yaml_tree.hpp"

#include <yaml.h>

#include <map>

namespace quorvel::markdown_chat::yaml {
namespace {

// Bounds the recursion in node(), so deeply nested input ends in an error instead of exhausting
// the stack. The root is depth 0, so depth 64 is still accepted and depth 65 fails.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  // libyaml keeps a pointer to the text and does not copy it, so the text must outlive the parser.
  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() {
    if (has_event_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  Result<std::shared_ptr<const Node>> run() {
    if (!next()) return syntax_error();
    if (event_.type != YAML_STREAM_START_EVENT) return make_error("expected a YAML stream");
    if (!next()) return syntax_error();
    // With no document the stream ends right after its start. A default node is a plain scalar
    // with an empty value, which is_null() accepts.
    if (event_.type == YAML_STREAM_END_EVENT) return std::shared_ptr<const Node>(std::make_shared<Node>());
    if (event_.type != YAML_DOCUMENT_START_EVENT) return make_error("expected a YAML document");
    if (!next()) return syntax_error();
    auto root = node(0);
    if (!root.ok()) return root;
    if (!next()) return syntax_error();
    if (event_.type != YAML_DOCUMENT_END_EVENT) return make_error("expected the end of the YAML document");
    if (!next()) return syntax_error();
    if (event_.type != YAML_STREAM_END_EVENT)
      return make_error("deserializing from YAML containing more than one document is not supported");
    return root;
  }

 private:
  // False means a syntax error and leaves no event held, so neither the next call nor the
  // destructor frees one twice.
  bool next() {
    if (has_event_) yaml_event_delete(&event_);
    has_event_ = yaml_parser_parse(&parser_, &event_) != 0;
    return has_event_;
  }

  Error syntax_error() const {
    std::string text = parser_.problem ? parser_.problem : "invalid YAML";
    text += " at line " + std::to_string(parser_.problem_mark.line + 1) + " column " +
            std::to_string(parser_.problem_mark.column + 1);
    if (parser_.context) {
      text += ", ";
      text += parser_.context;
      text += " at line " + std::to_string(parser_.context_mark.line + 1) + " column " +
              std::to_string(parser_.context_mark.column + 1);
    }
    return make_error(text);
  }

  // An anchor defined again replaces the earlier entry; aliases resolved before that keep the node
  // they already got.
  void remember(const unsigned char* anchor, const std::shared_ptr<const Node>& n) {
    if (anchor) anchors_[reinterpret_cast<const char*>(anchor)] = n;
  }

  // Builds the node that starts at the current event; leaves the cursor on its last event.
  Result<std::shared_ptr<const Node>> node(int depth) {
    if (depth > kMaxDepth) return make_error("YAML nesting too deep");
    switch (event_.type) {
      case YAML_ALIAS_EVENT: {
        const auto it = anchors_.find(reinterpret_cast<const char*>(event_.data.alias.anchor));
        if (it == anchors_.end()) return make_error("unknown anchor in YAML alias");
        // The alias shares the anchored node instead of copying it, which is why nodes are handed
        // out as const.
        return it->second;
      }
      case YAML_SCALAR_EVENT: {
        auto n = std::make_shared<Node>();
        n->value.assign(reinterpret_cast<const char*>(event_.data.scalar.value), event_.data.scalar.length);
        n->plain = event_.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        remember(event_.data.scalar.anchor, n);
        return std::shared_ptr<const Node>(n);
      }
      case YAML_SEQUENCE_START_EVENT: {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Sequence;
        // Copied now because the first next() in the loop frees the event that owns the anchor
        // text.
        const std::string anchor = event_.data.sequence_start.anchor
                                       ? reinterpret_cast<const char*>(event_.data.sequence_start.anchor)
                                       : "";
        for (;;) {
          if (!next()) return syntax_error();
          if (event_.type == YAML_SEQUENCE_END_EVENT) break;
          auto item = node(depth + 1);
          if (!item.ok()) return item;
          n->items.push_back(std::move(item.value()));
        }
        // Registered only once the sequence is complete, so an alias inside it cannot reach it:
        // "&a [*a]" fails as an unknown anchor. This keeps the shared pointers free of cycles.
        if (!anchor.empty()) anchors_[anchor] = n;
        return std::shared_ptr<const Node>(n);
      }
      case YAML_MAPPING_START_EVENT: {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Mapping;
        const std::string anchor = event_.data.mapping_start.anchor
                                       ? reinterpret_cast<const char*>(event_.data.mapping_start.anchor)
                                       : "";
        for (;;) {
          if (!next()) return syntax_error();
          if (event_.type == YAML_MAPPING_END_EVENT) break;
          auto key = node(depth + 1);
          if (!key.ok()) return key;
          // node() stops on the key's last event, so the cursor must move once more before the
          // value is read. For "a:" with nothing after it libyaml still delivers an empty plain
          // scalar, which makes the value null.
          if (!next()) return syntax_error();
          auto value = node(depth + 1);
          if (!value.ok()) return value;
          n->entries.emplace_back(std::move(key.value()), std::move(value.value()));
        }
        if (!anchor.empty()) anchors_[anchor] = n;
        return std::shared_ptr<const Node>(n);
      }
      default:
        return make_error("unexpected YAML event");
    }
  }

  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool has_event_ = false;
  std::map<std::string, std::shared_ptr<const Node>> anchors_;
};

}  // namespace

bool Node::is_null() const {
  return kind == Kind::Scalar && plain &&
         (value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL");
}

std::string Node::describe() const {
  switch (kind) {
    case Kind::Sequence:
      return "sequence";
    case Kind::Mapping:
      return "map";
    case Kind::Scalar:
      break;
  }
  // Tested before the text form, so a plain ~ is described as "unit value" while a quoted one
  // gives string "~".
  if (is_null()) return "unit value";
  return "string \"" + value + "\"";
}

Result<std::shared_ptr<const Node>> parse_document(std::string_view text) {
  Parser parser(text);
  return parser.run();
}

}  // namespace quorvel::markdown_chat::yaml
