// The MCP line framing over any child output in pieces of any size: every delivered line is
// within the bound, and the lines and their line feeds are exactly the output read so far.
#include "fuzz_util.hpp"
#include "mcp/line_framer.hpp"

using quorvel::mcp::LineFramer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t max_line = 1 + data[0] % 64;
  const std::size_t piece = 1 + data[1] % 32;
  const std::string_view output = quorvel::fuzz::as_text(data + 2, size - 2);
  LineFramer framer(max_line);
  std::string joined;
  const LineFramer::Deliver keep = [&](std::string line) {
    if (line.size() > max_line) quorvel::fuzz::fail("line past the bound");
    joined += line;
    joined += '\n';
    return true;
  };
  std::size_t fed = 0;
  LineFramer::Step step = LineFramer::Step::kMore;
  for (; fed < output.size() && step == LineFramer::Step::kMore; fed += piece)
    step = framer.feed(output.substr(fed, piece), keep);
  if (step == LineFramer::Step::kMore) {
    framer.finish(keep);
    const bool ends_with_lf = !output.empty() && output.back() == '\n';
    if (joined != std::string(output) + (ends_with_lf || output.empty() ? "" : "\n"))
      quorvel::fuzz::fail("lines differ from the output");
  } else if (output.substr(0, joined.size()) != joined) {
    quorvel::fuzz::fail("lines differ from the output read before the stop");
  }
  return 0;
}
