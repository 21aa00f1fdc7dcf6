/*
 * Gathers the fixed settings, the main window, the package record, the command table, the icon and
 * the page files into one context, which is returned by value. The version text is chosen at
 * compile time and goes to the settings, the parser and the package record, so the three agree.
 * Parsing it is the one step here that reports an error, and that error is then returned in place
 * of the context.
 */
#include "config/app_context.hpp"

#include <charconv>
#include <iterator>
#include <string>

namespace quorvel::config {
namespace {

Result<shell::SemanticVersion> parse_version(std::string_view text) {
  shell::SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // A number too large for int is reported through ec, so it fails here just as a missing digit
    // does.
    if (ec != std::errc() || next == p) return make_error("invalid version: " + std::string(text));
    p = next;
    if (i < 2) {
      // The end is tested first because a string_view need not have a readable byte after its last
      // one.
      if (p == end || *p != '.') return make_error("invalid version: " + std::string(text));
      ++p;
    }
  }
  if (p != end) return make_error("invalid version: " + std::string(text));
  return v;
}

}  // namespace

// The string is static so that the returned pointer stays valid after the call. Each directive
// carries its own "; ", without which it would run into the next.
const char* content_security_policy() {
  // The page is served from quorvel://localhost; calls to the host travel over the web
  // view's message handler, which the policy does not govern.
  static const std::string policy = std::string("default-src 'self' quorvel://localhost; ") +
                                    "script-src 'self' 'wasm-unsafe-eval' quorvel://localhost " +
                                    kHumanVerificationOrigin + "; " +
                                    // Document readers run their parsers in workers loaded from the
                                    // page's own files only.
                                    "worker-src 'self' quorvel://localhost; "
                                    "style-src 'self' 'unsafe-inline' quorvel://localhost; "
                                    // Pictures only from the page's own files and from data
                                    // and blob addresses: a picture address in a reply must not
                                    // reach any server.
                                    "img-src 'self' data: blob: quorvel://localhost; "
                                    "font-src 'self' data: quorvel://localhost; "
                                    "connect-src 'self' https: http: ws: wss:; "
                                    "media-src 'self' blob:; "
                                    "object-src 'none'; "
                                    "base-uri 'self'; "
                                    "frame-src " +
                                    kHumanVerificationOrigin + "; " +
                                    "form-action 'self'; "
                                    "frame-ancestors 'none'";
  return policy.c_str();
}

// An override must also be three dotted numbers, or app_context fails.
const char* version_text() {
#ifdef QUORVEL_VERSION_OVERRIDE
  return QUORVEL_VERSION_OVERRIDE;
#else
  return kVersion;
#endif
}

Result<shell::AppContext> app_context(shell::EmbeddedAssetTable assets) {
  shell::AppContext context;
  auto& s = context.settings;
  s.product_name = kProductName;
  s.version = version_text();
  s.identifier = kIdentifier;
  s.content_security_policy = content_security_policy();
  s.page_scheme = "quorvel";
  s.page_host = "localhost";
  shell::WindowSettings main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Quorvel \xE2\x80\x94 Private AI Chat";
  main.width = 1120;
  main.height = 760;
  main.min_width = 720;
  main.min_height = 520;
  s.windows.push_back(main);

  auto version = parse_version(version_text());
  if (!version) return version.error();
  context.package.name = kProductName;
  context.package.version = *version;
  context.package.version_text = version_text();
  context.package.authors = "Quorvel";
  context.package.description = "Quorvel, a desktop shell for confidential AI chat";
  context.package.package_name = "quorvel";
  context.acl = resolved_command_acl();
  context.window_icon_rgba.assign(std::begin(kWindowIconRgba), std::end(kWindowIconRgba));
  context.assets = std::move(assets);
  return context;
}

}  // namespace quorvel::config
