/*
 * Converts between the page's JSON and the HTTP request and response records. Reading is driven by
 * field tables: read_record hands each value to a callback with its field index, and the callback
 * stores it through a typed reader, passing the first failure back up.
 */
#include "kiv_client/http/kiv_http.hpp"

namespace quorvel::kiv_client {
namespace {

// The order is a contract with the switch in read_kiv_http_post_request, which picks the target by
// position; the count in the shape must match the table.
constexpr RecordField kPostFields[] = {{"url", true}, {"headers", true}, {"body", true}};
constexpr RecordShape kPostShape{"KivHttpPostRequest", kPostFields, 3};

// Same contract with read_kiv_http_get_request: moving an entry here means renumbering its cases.
constexpr RecordField kGetFields[] = {
    {"url", true}, {"maxBytes", false}, {"timeoutMs", false}, {"allowPrivate", false}, {"headers", false}};
constexpr RecordShape kGetShape{"KivHttpGetRequest", kGetFields, 5};

// Leaves the target untouched when the read failed.
template <typename T>
Status assign(Result<T> read, T& target) {
  if (!read.ok()) return read.error();
  target = std::move(read).value();
  return {};
}

// An explicit null counts as absent, so "maxBytes": null later yields the default limit just like
// a left-out field.
template <typename T>
Status assign_optional(const Json& value, Result<T> (*reader)(const Json&), std::optional<T>& target) {
  if (value.is_null()) {
    target.reset();
    return {};
  }
  auto read = reader(value);
  if (!read.ok()) return read.error();
  target = std::move(read).value();
  return {};
}

// The key is always written, with null for no content type.
Json content_type_json(const std::optional<std::string>& content_type) {
  return content_type ? Json(*content_type) : Json(nullptr);
}

}  // namespace

Result<KivHttpPostRequest> read_kiv_http_post_request(const Json& value) {
  KivHttpPostRequest out;
  Status st = read_record(value, kPostShape, [&](std::size_t index, const Json& v) -> Status {
    switch (index) {
      case 0: return assign(read_text(v), out.url);
      case 1: return assign(read_text_map(v), out.headers);
      default: return assign(read_text(v), out.body);
    }
  });
  if (!st.ok()) return st.error();
  return out;
}

Result<KivHttpGetRequest> read_kiv_http_get_request(const Json& value) {
  KivHttpGetRequest out;
  Status st = read_record(value, kGetShape, [&](std::size_t index, const Json& v) -> Status {
    switch (index) {
      case 0: return assign(read_text(v), out.url);
      case 1: return assign_optional(v, &read_u64, out.max_bytes);
      case 2: return assign_optional(v, &read_u64, out.timeout_ms);
      case 3: return assign_optional(v, &read_boolean, out.allow_private);
      default: return assign_optional(v, &read_text_map, out.headers);
    }
  });
  if (!st.ok()) return st.error();
  return out;
}

// Dumping a Json throws on invalid UTF-8 by default, so the body must already be valid text;
// kiv_http_post ensures that with its lossy decoding.
Json to_json(const KivHttpPostResponse& response) {
  Json out = Json::object();
  out["status"] = response.status;
  out["contentType"] = content_type_json(response.content_type);
  out["body"] = response.body;
  return out;
}

Json to_json(const KivHttpGetResponse& response) {
  Json out = Json::object();
  out["status"] = response.status;
  out["contentType"] = content_type_json(response.content_type);
  out["bodyBase64"] = response.body_base64;
  return out;
}

// One byte outside the range discards the whole value instead of trimming it. An empty header
// value passes and gives an empty string, which is distinct from none.
std::optional<std::string> page_content_type(std::optional<std::string_view> raw_value) {
  if (!raw_value) return std::nullopt;
  for (unsigned char c : *raw_value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string(*raw_value);
}

}  // namespace quorvel::kiv_client
