// Collateral: the TCB info and QE identity readers, the collateral file form, and the fetch from
// the provisioning service's v4 API.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "openssl_handles.hpp"
#include "quorvel/codec.hpp"
#include "sgx_internal.hpp"
#include "text_util.hpp"
#include "zentora_attest/attest_error.hpp"
#include "zentora_attest/manifest.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest {
namespace {

using nlohmann::json;

// Thrown by the helpers below from any depth and caught in `read_with`, so the readers can be
// written without testing each step.
struct ReadError {
  std::string text;
};

[[noreturn]] void bad(const std::string& what) { throw ReadError{what}; }

// Returns a reference into `object`, so it must not outlive the parsed document. `where` names the
// kind of document and opens the message.
const json& member(const json& object, const char* name, const char* where) {
  auto it = object.find(name);
  if (it == object.end()) bad(std::string(where) + ": missing " + name);
  return *it;
}

std::string text_of(const json& object, const char* name, const char* where) {
  const json& v = member(object, name, where);
  if (!v.is_string()) bad(std::string(where) + ": " + name + " is not a string");
  return v.get<std::string>();
}

std::uint64_t unsigned_of(const json& object, const char* name, const char* where, std::uint64_t max) {
  const json& v = member(object, name, where);
  // The type test must come first, as `get` is only meaningful on a number. It also turns away
  // negative numbers and anything written with a fraction, even 5.0.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) bad(std::string(where) + ": " + name + " is out of range");
  return v.get<std::uint64_t>();
}

template <std::size_t N>
std::array<std::uint8_t, N> hex_array(const json& object, const char* name, const char* where) {
  auto bytes = quorvel::codec::hex_decode(text_of(object, name, where));
  // The size must match exactly: for N = 6, as with `fmspc`, 12 hex digits are needed. This is
  // also what keeps the copy below within `out`.
  if (!bytes || bytes->size() != N) bad(std::string(where) + ": " + name + " is not " + std::to_string(N) + " bytes of hex");
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// Uses the same timestamp reader as the manifests, so dates here follow the same rules; its
// failure text is kept after the field name.
std::int64_t time_of(const json& object, const char* name, const char* where) {
  auto t = parse_manifest_timestamp(text_of(object, name, where));
  if (!t) bad(std::string(where) + ": " + name + ": " + std::string(attest_error_message(t.error_message())));
  return static_cast<std::int64_t>(*t);
}

std::vector<std::string> advisories(const json& level) {
  std::vector<std::string> out;
  auto it = level.find("advisoryIDs");
  // No list at all means no advisories, but a list of the wrong shape is an error and not quietly
  // treated as empty.
  if (it == level.end()) return out;
  if (!it->is_array()) bad("advisoryIDs is not a list");
  for (const auto& id : *it) {
    if (!id.is_string()) bad("advisoryIDs holds a value that is not a string");
    out.push_back(id.get<std::string>());
  }
  return out;
}

// Reads the list form, where each entry is an object with an "svn" from 0 to 255. Exactly 16
// entries are required, so no component is left at a silent zero.
std::array<std::uint8_t, 16> components(const json& tcb, const char* name, const char* where) {
  const json& list = member(tcb, name, where);
  if (!list.is_array() || list.size() != 16) bad(std::string(where) + ": " + name + " must list 16 components");
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) {
    if (!list[i].is_object()) bad(std::string(where) + ": " + name + " component is not an object");
    out[i] = static_cast<std::uint8_t>(unsigned_of(list[i], "svn", where, 0xFF));
  }
  return out;
}

// The shared frame of the readers in this file: failures thrown by `bad` and by the JSON library
// both come back as error results. The parsed document dies on return, so `read` must hand back
// copies.
template <typename T, typename F>
quorvel::Result<T> read_with(std::string_view body, F&& read) {
  try {
    const json doc = json::parse(body);
    // Lets the readers treat `doc` as an object without testing it again.
    if (!doc.is_object()) return quorvel::make_error("not a JSON object");
    return read(doc);
  } catch (const ReadError& e) {
    return quorvel::make_error(e.text);
  } catch (const json::exception& e) {
    return quorvel::make_error(std::string("JSON: ") + e.what());
  }
}

}  // namespace

quorvel::Result<TcbInfo> read_tcb_info(std::string_view body) {
  return read_with<TcbInfo>(body, [](const json& doc) {
    constexpr const char* kWhere = "TCB info";
    TcbInfo info;
    // A document without an id is taken as SGX; one that has an id must hold a string, which is
    // checked against the two known values below.
    info.id = doc.contains("id") ? text_of(doc, "id", kWhere) : "SGX";
    info.version = static_cast<std::uint32_t>(unsigned_of(doc, "version", kWhere, 0xFFFFFFFF));
    // Checked before the levels are read, since the version decides which component layout they
    // use.
    if (info.version != 2 && info.version != 3) bad("TCB info: unsupported version " + std::to_string(info.version));
    if (info.id != "SGX" && info.id != "TDX") bad("TCB info: unsupported id " + info.id);
    info.issue_date = time_of(doc, "issueDate", kWhere);
    info.next_update = time_of(doc, "nextUpdate", kWhere);
    info.fmspc = hex_array<6>(doc, "fmspc", kWhere);
    info.pce_id = hex_array<2>(doc, "pceId", kWhere);
    const json& levels = member(doc, "tcbLevels", kWhere);
    if (!levels.is_array()) bad("TCB info: tcbLevels is not a list");
    for (const auto& level : levels) {
      if (!level.is_object()) bad("TCB info: a TCB level is not an object");
      const json& tcb = member(level, "tcb", kWhere);
      if (!tcb.is_object()) bad("TCB info: tcb is not an object");
      TcbInfoLevel out;
      if (info.version == 3) {
        out.sgx_components = components(tcb, "sgxtcbcomponents", kWhere);
        // Optional at this point, because an SGX document need not have it. Whether it was
        // required is settled after the loop, once all levels are in.
        if (tcb.contains("tdxtcbcomponents")) out.tdx_components = components(tcb, "tdxtcbcomponents", kWhere);
      } else {
        for (std::size_t i = 0; i < 16; ++i) {
          char name[20];
          // Version 2 writes each component as its own member, numbered from 1 with two digits: i
          // = 0 gives "sgxtcbcomp01svn" and i = 15 gives "sgxtcbcomp16svn". That is 15 characters
          // and the terminator, within the buffer of 20.
          std::snprintf(name, sizeof name, "sgxtcbcomp%02zusvn", i + 1);
          out.sgx_components[i] = static_cast<std::uint8_t>(unsigned_of(tcb, name, kWhere, 0xFF));
        }
      }
      out.pce_svn = static_cast<std::uint16_t>(unsigned_of(tcb, "pcesvn", kWhere, 0xFFFF));
      out.status = text_of(level, "tcbStatus", kWhere);
      out.advisory_ids = advisories(level);
      // Levels keep the order of the document; nothing here sorts them or checks their order.
      info.levels.push_back(std::move(out));
    }
    // For TDX every level must carry the TDX components, so code that has seen the id "TDX" can
    // rely on them being set.
    if (info.id == "TDX") {
      for (const auto& level : info.levels) {
        if (!level.tdx_components) bad("TCB info: a TDX level has no tdxtcbcomponents");
      }
    }
    return info;
  });
}

quorvel::Result<QeIdentity> read_qe_identity(std::string_view body) {
  return read_with<QeIdentity>(body, [](const json& doc) {
    constexpr const char* kWhere = "QE identity";
    QeIdentity id;
    id.id = text_of(doc, "id", kWhere);
    // "QE" and "TD_QE" are both accepted here and the id is kept, so matching it to the kind of
    // quote is left to the user of the result.
    if (id.id != "QE" && id.id != "TD_QE") bad("QE identity: unsupported id " + id.id);
    id.version = static_cast<std::uint32_t>(unsigned_of(doc, "version", kWhere, 0xFFFFFFFF));
    if (id.version != 2) bad("QE identity: unsupported version " + std::to_string(id.version));
    id.issue_date = time_of(doc, "issueDate", kWhere);
    id.next_update = time_of(doc, "nextUpdate", kWhere);
    const auto misc = hex_array<4>(doc, "miscselect", kWhere);
    const auto misc_mask = hex_array<4>(doc, "miscselectMask", kWhere);
    // Written big-endian in the JSON, compared with the report's little-endian value.
    id.misc_select = (std::uint32_t{misc[0]} << 24) | (std::uint32_t{misc[1]} << 16) | (std::uint32_t{misc[2]} << 8) | misc[3];
    id.misc_select_mask = (std::uint32_t{misc_mask[0]} << 24) | (std::uint32_t{misc_mask[1]} << 16) |
                          (std::uint32_t{misc_mask[2]} << 8) | misc_mask[3];
    // Attributes and mask stay as bytes in written order, with no conversion to a number as done
    // for miscselect.
    id.attributes = hex_array<16>(doc, "attributes", kWhere);
    id.attributes_mask = hex_array<16>(doc, "attributesMask", kWhere);
    id.mr_signer = hex_array<32>(doc, "mrsigner", kWhere);
    id.isv_prod_id = static_cast<std::uint16_t>(unsigned_of(doc, "isvprodid", kWhere, 0xFFFF));
    const json& levels = member(doc, "tcbLevels", kWhere);
    if (!levels.is_array()) bad("QE identity: tcbLevels is not a list");
    for (const auto& level : levels) {
      if (!level.is_object()) bad("QE identity: a TCB level is not an object");
      const json& tcb = member(level, "tcb", kWhere);
      if (!tcb.is_object()) bad("QE identity: tcb is not an object");
      // A level here is told apart by a single `isvsvn`, not by a set of components. The 0xFFFF
      // limit makes the narrowing exact.
      id.levels.push_back(QeIdentityLevel{static_cast<std::uint16_t>(unsigned_of(tcb, "isvsvn", kWhere, 0xFFFF)),
                                          text_of(level, "tcbStatus", kWhere), advisories(level)});
    }
    return id;
  });
}

// The file form holds binary parts as hex and the two signed bodies as JSON strings rather than
// nested objects. That way their text comes back character for character, which a signature over
// it needs.
quorvel::Result<SgxCollateral> read_sgx_collateral_json(std::string_view text) {
  return read_with<SgxCollateral>(text, [](const json& doc) {
    constexpr const char* kWhere = "collateral";
    auto hex_bytes = [&](const char* name) {
      auto bytes = quorvel::codec::hex_decode(text_of(doc, name, kWhere));
      if (!bytes) bad(std::string("collateral: ") + name + " is not hex");
      return std::move(*bytes);
    };
    // The values are matched to the members of SgxCollateral by position, so this order must
    // follow the struct. They are read left to right, so the first bad one is the one reported.
    return SgxCollateral{text_of(doc, "pck_crl_issuer_chain", kWhere),
                         hex_bytes("root_ca_crl"),
                         hex_bytes("pck_crl"),
                         text_of(doc, "tcb_info_issuer_chain", kWhere),
                         text_of(doc, "tcb_info", kWhere),
                         hex_bytes("tcb_info_signature"),
                         text_of(doc, "qe_identity_issuer_chain", kWhere),
                         text_of(doc, "qe_identity", kWhere),
                         hex_bytes("qe_identity_signature")};
  });
}

namespace detail {

// Returns the untouched text of the `body_key` member together with the decoded signature. It
// works in two steps: a full parse to check the shape, then a scan of the same text to find where
// the value starts and ends.
quorvel::Result<RawSignedBody> split_signed_body(std::string_view document, std::string_view body_key) {
  // The signature covers the member's value exactly as sent, so it is cut out of the text
  // rather than re-serialised. The document is first checked to be one JSON object.
  nlohmann::json parsed;
  // The scan below does no syntax checking of its own. It relies on this parse for closed strings,
  // matching brackets and a colon after each key.
  try {
    parsed = nlohmann::json::parse(document);
  } catch (const nlohmann::json::exception& e) {
    return quorvel::make_error(std::string("JSON: ") + e.what());
  }
  // `contains` must be asked before the subscript, which would otherwise insert a null member into
  // `parsed`.
  if (!parsed.is_object() || !parsed.contains(body_key) || !parsed[std::string(body_key)].is_object()) {
    return quorvel::make_error("answer has no " + std::string(body_key) + " object");
  }
  if (!parsed.contains("signature") || !parsed["signature"].is_string()) return quorvel::make_error("answer has no signature");
  auto signature = quorvel::codec::hex_decode(parsed["signature"].get<std::string>());
  if (!signature) return quorvel::make_error("signature is not hex");

  // Scan the top-level members with a string-aware bracket counter.
  std::size_t i = document.find('{');
  // Skips the four characters that JSON allows as white space between tokens.
  const auto skip_space = [&] {
    while (i < document.size() && (document[i] == ' ' || document[i] == '\t' || document[i] == '\n' || document[i] == '\r')) ++i;
  };
  // Expects `i` on the opening quote and leaves it just past the closing one. A backslash takes
  // the next character with it, so an escaped quote does not end the string.
  const auto skip_string = [&] {
    ++i;
    while (i < document.size() && document[i] != '"') i += document[i] == '\\' ? 2 : 1;
    ++i;
  };
  // Steps over the opening brace of the root object, so that depth 0 below means directly inside
  // the root.
  ++i;
  while (i < document.size()) {
    skip_space();
    // After a complete member, anything but a quote is the closing brace of the root, which ends
    // the scan.
    if (i >= document.size() || document[i] != '"') break;
    const std::size_t key_start = i + 1;
    skip_string();
    // `i` is just past the closing quote here, hence the 1 taken off. In `{"a":1}` the key starts
    // at 2 and `i` is 4, which gives a length of 1.
    const std::string_view key = document.substr(key_start, i - 1 - key_start);
    skip_space();
    ++i;  // ':'
    skip_space();
    const std::size_t value_start = i;
    // Counts the brackets opened inside the value. In `{"tcbInfo":{"a":[1]},"signature":"00"}` the
    // value starts at 11, the depth runs 1, 2, 1, 0, and the scan stops at 20, on the comma.
    int depth = 0;
    while (i < document.size()) {
      const char c = document[i];
      // Strings are jumped over whole, so brackets and commas inside them do not count. At depth 0
      // the string is itself the value, and ends it.
      if (c == '"') {
        skip_string();
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        // A closing bracket at depth 0 belongs to the root object and ends a last value such as a
        // bare number. It is not consumed.
        if (depth == 0) break;
        --depth;
        ++i;
        if (depth == 0) break;
        continue;
      }
      // A comma ends a value only at depth 0; deeper ones separate elements within it.
      if (depth == 0 && c == ',') break;
      ++i;
    }
    std::size_t value_end = i;
    // Matters for bare values such as numbers, where the scan runs on to the comma or brace.
    // Strings, objects and arrays end exactly at their last character.
    while (value_end > value_start && (document[value_end - 1] == ' ' || document[value_end - 1] == '\n' ||
                                       document[value_end - 1] == '\r' || document[value_end - 1] == '\t')) {
      --value_end;
    }
    if (key == body_key) {
      // Returns at the first member with this key. The text is copied, so the result does not
      // depend on `document`.
      return RawSignedBody{std::string(document.substr(value_start, value_end - value_start)), std::move(*signature)};
    }
    skip_space();
    if (i < document.size() && document[i] == ',') ++i;
  }
  // Keys are compared as written, so one spelled with escapes can pass the parsed check above and
  // still end here.
  return quorvel::make_error("answer has no " + std::string(body_key) + " object");
}

}  // namespace detail

namespace {

// Turns `%XX` into its byte and leaves all else alone. A plus sign stays a plus, as it must for
// the base64 in a PEM chain, so form-style decoding must not be used instead.
std::string url_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: a text ending in "%4" keeps those two characters. A percent sign
    // followed by something other than hex is also kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      auto byte = quorvel::codec::hex_decode(text.substr(i + 1, 2));
      if (byte) {
        out += static_cast<char>((*byte)[0]);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// HTTP header names are case-insensitive, hence the comparison. When a header is repeated, the
// first one is returned.
std::optional<std::string> header_of(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (detail::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

// Every failure is prefixed with the URL, since a collateral fetch makes several requests and the
// bare reason would not tell which one failed.
quorvel::Result<HttpResponse> get(const PcsOptions& options, const std::string& url) {
  HttpGetRequest request{url, {}, 0};
  request.timeout_seconds = options.timeout_seconds;
  auto response = options.http ? options.http(request) : curl_http_get(request);
  if (!response) return quorvel::make_error("GET " + url + ": " + response.error_message());
  // Anything outside 200 to 299 is a failure, including a redirect that reaches this point. It is
  // tested before the body, so the status is what gets reported for a failed answer.
  if (response->status < 200 || response->status > 299) {
    return quorvel::make_error("GET " + url + ": HTTP " + std::to_string(response->status));
  }
  if (response->body_error) return quorvel::make_error("GET " + url + ": " + *response->body_error);
  return response;
}

// Tries the names in the order given and takes the first header present. The list must not be
// empty, because the error message names its first entry.
quorvel::Result<std::string> issuer_chain(const HttpResponse& response, const std::string& url,
                                          std::initializer_list<std::string_view> names) {
  for (const auto name : names) {
    if (auto value = header_of(response, name)) return url_decode(*value);
  }
  return quorvel::make_error("GET " + url + ": no " + std::string(*names.begin()) + " header");
}

}  // namespace

// Makes four GETs one after another, for the PCK CRL, the TCB info, the QE identity and the root
// CRL. The first failure ends the fetch, so a partly filled collateral is not returned.
quorvel::Result<SgxCollateral> fetch_pcs_collateral(std::span<const std::uint8_t> quote_bytes, const PcsOptions& options) {
  auto quote = parse_sgx_quote(quote_bytes);
  if (!quote) return quote.error();
  detail::CertPool pool;
  auto pck = detail::pck_leaf_of(*quote, pool);
  if (!pck) return pck.error();
  // Selects the path for the TCB info and QE identity requests below. The PCK CRL request uses the
  // sgx path for both kinds of quote.
  const std::string tee = quote->tee_type == kTdxTeeType ? "tdx" : "sgx";
  const std::string base = options.base;

  SgxCollateral c;
  // Asks for DER, so the answer body can be stored as raw bytes without decoding.
  const std::string crl_url = base + "/sgx/certification/v4/pckcrl?ca=" + pck->ca + "&encoding=der";
  auto crl = get(options, crl_url);
  if (!crl) return crl.error();
  auto crl_chain = issuer_chain(*crl, crl_url, {"SGX-PCK-CRL-Issuer-Chain"});
  if (!crl_chain) return crl_chain.error();
  c.pck_crl.assign(crl->body.begin(), crl->body.end());
  c.pck_crl_issuer_chain = std::move(*crl_chain);

  const std::string tcb_url = base + "/" + tee + "/certification/v4/tcb?fmspc=" + quorvel::codec::hex_encode(pck->extension.fmspc);
  auto tcb = get(options, tcb_url);
  if (!tcb) return tcb.error();
  // The chain is accepted under either header name; if both are present the first one listed is
  // used.
  auto tcb_chain = issuer_chain(*tcb, tcb_url, {"TCB-Info-Issuer-Chain", "SGX-TCB-Info-Issuer-Chain"});
  if (!tcb_chain) return tcb_chain.error();
  // The signed text has to be cut out before anything reads it as JSON, because writing it out
  // again could change spacing or member order and break the signature.
  auto tcb_body = detail::split_signed_body(tcb->body, "tcbInfo");
  if (!tcb_body) return quorvel::make_error("GET " + tcb_url + ": " + tcb_body.error_message());
  c.tcb_info_issuer_chain = std::move(*tcb_chain);
  c.tcb_info = std::move(tcb_body->body);
  c.tcb_info_signature = std::move(tcb_body->signature);

  const std::string qe_url = base + "/" + tee + "/certification/v4/qe/identity";
  auto qe = get(options, qe_url);
  if (!qe) return qe.error();
  auto qe_chain = issuer_chain(*qe, qe_url, {"SGX-Enclave-Identity-Issuer-Chain"});
  if (!qe_chain) return qe_chain.error();
  // The same split as for the TCB info, under another key; the wrapper object and its signature
  // member do not become part of the stored body.
  auto qe_body = detail::split_signed_body(qe->body, "enclaveIdentity");
  if (!qe_body) return quorvel::make_error("GET " + qe_url + ": " + qe_body.error_message());
  c.qe_identity_issuer_chain = std::move(*qe_chain);
  c.qe_identity = std::move(qe_body->body);
  c.qe_identity_signature = std::move(qe_body->signature);

  // The root CRL comes from its own configured URL, not from `base`, and no issuer chain header is
  // read for it.
  auto root_crl = get(options, options.root_ca_crl_url);
  if (!root_crl) return root_crl.error();
  c.root_ca_crl.assign(root_crl->body.begin(), root_crl->body.end());
  return c;
}

// The options move into the returned function, which can therefore outlive the caller's copy.
// Nothing is cached: each call repeats all the requests.
SgxCollateralSource pcs_collateral_source(PcsOptions options) {
  return [options = std::move(options)](std::span<const std::uint8_t> quote) { return fetch_pcs_collateral(quote, options); };
}

}  // namespace zentora_attest
