// A bare WebKitGTK window from the same shell backend as the application: the application's
// context (window settings, scheme, content policy) with a two-file page served the same way
// (brotli streams from memory over the page scheme), and no plugins or commands. It marks
// the page ready with an element `#ready`, as the application's first screen marks itself
// with its shell root.
#include <brotli/encode.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "config/embedded_asset_table.hpp"
#include "shell/builder.hpp"

namespace {

constexpr std::string_view kIndex =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Bare window</title>"
    "<script type=\"module\" src=\"/assets/bare.js\"></script></head><body><div id=\"root\"></div></body></html>";
constexpr std::string_view kScript =
    "const ready = document.createElement('p');\n"
    "ready.id = 'ready';\n"
    "ready.textContent = 'ready';\n"
    "document.getElementById('root').append(ready);\n";

std::vector<std::uint8_t>& compressed(std::string_view text) {
  static std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  auto out = std::make_unique<std::vector<std::uint8_t>>(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out->size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out->data())) {
    std::abort();
  }
  out->resize(size);
  kept.push_back(std::move(out));
  return *kept.back();
}

}  // namespace

int main(int argc, char** argv) {
  auto context = quorvel::config::app_context(quorvel::config::embedded_asset_table());
  if (!context) {
    std::cerr << context.error_message() << std::endl;
    return 101;
  }
  quorvel::shell::EmbeddedAssetTable bare;
  bare.files = {{"/assets/bare.js", compressed(kScript)}, {"/index.html", compressed(kIndex)}};
  context->assets = std::move(bare);

  quorvel::shell::ShellOptions options;
  options.argv.assign(argv, argv + argc);
  for (const auto& arg : options.argv) options.automation = options.automation || arg == "--automation";
  quorvel::shell::Builder builder;
  auto shell = builder.build(std::make_shared<quorvel::shell::AppContext>(std::move(context).value()), options);
  if (!shell) {
    std::cerr << "error while running the bare window: " << shell.error_message() << std::endl;
    return 101;
  }
  return (*shell)->run();
}
