// Answers of the embedded-file protocol: fallbacks, decoding, content types, policy header.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "shell/asset_protocol.hpp"

namespace quorvel::shell {
namespace {

// Compresses test content into the form in which the asset table holds its files.
std::vector<std::uint8_t> brotli(std::string_view data) {
  // size is used in both directions: it passes the buffer's capacity to the encoder and comes back
  // as the number of bytes written.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, out.data());
  // Cuts off the unused end of the buffer, which would otherwise follow the compressed stream as
  // stray zero bytes.
  out.resize(size);
  return out;
}

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; frame-ancestors 'none'";

// Builds a small table of compressed files in memory and sends requests to it through get(). The
// table entries are made from strings and buffers that the fixture itself holds.
class AssetProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html><html><body><div id=\"root\"></div></body></html>");
    add("/assets/index-A.js", "console.log(1)");
    add("/assets/index-B.css", "body{color:red}");
    // The content starts with a JPEG signature although the name says PNG; the expected type is
    // image/jpeg, so the bytes win over the suffix here.
    add("/favicon-16x16.png", std::string("\xFF\xD8\xFF\xE0jpeg-in-a-png", 16));
    add("/quorvel-mark.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
    add("/.well-known/quorvel/golden/manifest.sig", std::string(128, 'a') + "\n");
    add("/.well-known/quorvel/golden/manifest.json", "{}");
    // Three 0xff bytes take the place of a compressed stream. They can't be decompressed, and a
    // request for this path gets the start document instead.
    add("/broken.js", "", /*corrupt=*/true);
    // add() appends in call order, so the entries are put in key order here. For example,
    // "/.well-known/..." moves ahead of "/assets/...", because '.' sorts before 'a'.
    std::sort(table_.files.begin(), table_.files.end(), [](auto& a, auto& b) { return a.key < b.key; });
    table_.global_hashes = {{CspHash::Kind::script, "'sha256-AAA='"}, {CspHash::Kind::script, "'sha256-BBB='"}};
    table_.document_hashes["/index.html"] = {};
  }
  void add(std::string key, std::string content, bool corrupt = false) {
    // Each key and each blob has its own heap allocation, so its address stays the same when the
    // vectors grow.
    keys_.push_back(std::make_unique<std::string>(std::move(key)));
    auto bytes = corrupt ? std::vector<std::uint8_t>{0xff, 0xff, 0xff} : brotli(content);
    blobs_.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    table_.files.push_back({*keys_.back(), *blobs_.back()});
  }
  // The path is appended as it stands, without adding a slash, so "" requests the bare origin and
  // the backslash row reaches the protocol unchanged. The last argument is the origin expected
  // back in Access-Control-Allow-Origin.
  AssetResponse get(std::string_view path) {
    return answer_asset_request(table_, kPolicy, "quorvel://localhost" + std::string(path), "quorvel://localhost");
  }

  EmbeddedAssetTable table_;
  std::vector<std::unique_ptr<std::string>> keys_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> blobs_;
};

TEST_F(AssetProtocol, ServesEachRequestWithTheRightFileAndType) {
  // document tells whether the answer is the HTML page, which is the case for unknown paths as
  // well: "/settings" and "/assets/missing.js" get index.html with status 200, not a 404. Other
  // rows show that the query and fragment are dropped, %2F is decoded, and doubled slashes, "."
  // segments and backslashes still lead to the file.
  struct Row {
    const char* path;
    const char* type;
    const char* body_start;
    bool document;
  } rows[] = {
      {"/", "text/html", "<!doctype", true},
      {"", "text/html", "<!doctype", true},
      {"/settings", "text/html", "<!doctype", true},
      {"/assets/missing.js", "text/html", "<!doctype", true},
      {"/index.html?lang=en#top", "text/html", "<!doctype", true},
      {"/index", "text/html", "<!doctype", true},
      {"/assets%2Findex-A.js", "text/javascript", "console", false},
      {"/assets//index-B.css", "text/css", "body", false},
      {"/assets/./index-B.css", "text/css", "body", false},
      {"\\assets\\index-B.css", "text/css", "body", false},
      {"/assets/../index.html", "text/html", "<!doctype", true},
      {"/favicon-16x16.png", "image/jpeg", "\xFF\xD8", false},
      {"/quorvel-mark.svg", "image/svg+xml", "<svg", false},
      {"/.well-known/quorvel/golden/manifest.sig", "text/html", "aaaa", false},
      {"/.well-known/quorvel/golden/manifest.json", "application/json", "{}", false},
      {"/broken.js", "text/html", "<!doctype", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto r = get(row.path);
    EXPECT_EQ(r.status, 200);
    // Stops before the next line would dereference a null pointer.
    ASSERT_NE(r.header("Content-Type"), nullptr);
    EXPECT_EQ(*r.header("Content-Type"), row.type);
    // rfind with position 0 finds a match only at the very start, so this checks a prefix.
    EXPECT_EQ(r.body.rfind(row.body_start, 0), 0u);
    // The policy header goes with the HTML document only; scripts, styles, images and the other
    // files are sent without it.
    EXPECT_EQ(r.header("Content-Security-Policy") != nullptr, row.document);
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "quorvel://localhost");
  }
}

TEST_F(AssetProtocol, DocumentPolicyCarriesEveryScriptHashAfterSelf) {
  auto r = get("/");
  const std::string csp = *r.header("Content-Security-Policy");
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; "
            "frame-ancestors 'none'");
  // A policy without script-src gets one, with 'self' first.
  EXPECT_EQ(build_csp_header("default-src 'none'", {{CspHash::Kind::script, "'sha256-X='"}}),
            "default-src 'none'; script-src 'self' 'sha256-X='");
  // With no hashes to add, the policy comes back unchanged.
  EXPECT_EQ(build_csp_header("script-src 'self'", {}), "script-src 'self'");
}

TEST_F(AssetProtocol, MissingDocumentIsTheOnlyFailure) {
  EmbeddedAssetTable empty;
  // With an empty table the fallback document is missing too, and only then is the answer an
  // error. The message names the requested path without its leading slash.
  auto r = answer_asset_request(empty, kPolicy, "quorvel://localhost/x/y", "quorvel://localhost");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(*r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.body, "asset not found: x/y");
}

TEST_F(AssetProtocol, InvalidUtf8InPathsBecomesReplacementCharacters) {
  // %FF decodes to a single byte that is not valid UTF-8, so it becomes U+FFFD, the bytes EF BF
  // BD. The expected literal is split before "b" because the compiler would otherwise read that
  // letter as part of the hex escape.
  auto r = answer_asset_request(EmbeddedAssetTable{}, kPolicy, "quorvel://localhost/a%FFb", "quorvel://localhost");
  EXPECT_EQ(r.body, "asset not found: a\xEF\xBF\xBD" "b");
}

// A known signature in the bytes decides first and the suffix second, with .svg as an exception:
// that row holds a PNG signature and still gets image/svg+xml. A name without a suffix, such as
// SHA256SUMS, gets text/html. The .ttf and .wasm rows pass an explicit length because their bytes
// contain zeros, at which a plain literal would end.
TEST(ContentTypes, SignatureFirstThenSuffix) {
  struct Row {
    const char* path;
    std::string bytes;
    const char* type;
  } rows[] = {
      {"/a.png", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/a.woff2", "wOF2....", "application/font-woff"},
      {"/a.ttf", std::string("\x00\x01\x00\x00....", 8), "application/font-sfnt"},
      {"/a.wasm", std::string("\x00" "asm\x01\x00\x00\x00", 8), "application/wasm"},
      {"/a.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
      {"/a.mjs", "export {}", "text/javascript"},
      {"/SHA256SUMS", "abc  file", "text/html"},
      {"/a.ico", "....", "image/vnd.microsoft.icon"},
      {"/a.jsonld", "{}", "application/ld+json"},
      {"/a.txt", "hello", "text/plain"},
  };
  for (const auto& row : rows) EXPECT_EQ(content_type_for(row.path, row.bytes), row.type) << row.path;
}

}  // namespace
}  // namespace quorvel::shell
