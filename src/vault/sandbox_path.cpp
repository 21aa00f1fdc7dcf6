// The vault's one sandbox check.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "quorvel/utf8.hpp"
#include "vault.hpp"

namespace quorvel::vault {
namespace {

namespace fs = std::filesystem;

// Counted over the whole walk, not per component, so a cycle of links ends with the ELOOP text at
// the 41st link.
constexpr int kMaxLinks = 40;

// Drops the leading "/". A deque lets the walk take parts from the front and put a link's parts
// back there.
std::deque<std::string> components_of(const fs::path& p) {
  std::deque<std::string> out;
  for (const auto& part : p.relative_path()) out.push_back(part.string());
  return out;
}

// Works on the text alone, for parts below a missing name. ".." at "/" stays at "/", since the
// root is its own parent.
void append_lexically(fs::path& cur, const std::string& comp) {
  if (comp.empty() || comp == ".") return;
  if (comp == "..") {
    cur = cur.parent_path();
    return;
  }
  cur /= comp;
}

// `path` (absolute) resolved as the kernel would: every symbolic link followed, "." and ".."
// applied to resolved folders. Components from the first one that does not exist on are
// appended as they are.
Result<fs::path> resolve_existing_prefix(const fs::path& path) {
  // At the top of each round `cur` is the resolved part, free of links, and `pending` holds what
  // is still to be walked.
  std::deque<std::string> pending = components_of(path);
  fs::path cur = "/";
  int links = 0;
  while (!pending.empty()) {
    std::string comp = std::move(pending.front());
    pending.pop_front();
    if (comp.empty() || comp == ".") continue;
    // Taking the parent is right only because links in `cur` were already followed. Collapsing
    // "alias/.." as text could name a different folder.
    if (comp == "..") {
      cur = cur.parent_path();
      continue;
    }
    const fs::path next = cur / comp;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      // A name below a regular file (ENOTDIR) counts as missing too. Other errors, such as a
      // denied lookup, are returned, because a link could be hidden behind them.
      if (errno != ENOENT && errno != ENOTDIR) return make_error(std::strerror(errno));
      cur = next;
      for (const auto& rest : pending) append_lexically(cur, rest);
      return cur;
    }
    if (!S_ISLNK(st.st_mode)) {
      cur = next;
      continue;
    }
    if (++links > kMaxLinks) return make_error(std::strerror(ELOOP));
    std::error_code ec;
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) return make_error(ec.message());
    // A relative target starts from the folder holding the link, which is `cur`, as the link's own
    // name was not added to it.
    if (target.is_absolute()) cur = "/";
    auto parts = components_of(target.is_absolute() ? target : fs::path("/") / target);
    // The target goes in front of the remaining parts: at /b/root, a link to "../outside" followed
    // by "x" leaves "..", "outside", "x" and ends at /b/outside/x.
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return cur;
}

// Compares whole components, so /data/root2 is not within /data/root, as a text prefix would
// suggest. The root itself counts as within.
bool is_within(const fs::path& target, const fs::path& root) {
  auto t = target.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (t == target.end() || *t != *r) return false;
  }
  return true;
}

}  // namespace

// Does not trim: "  a.txt " keeps its spaces in the resolved name, although resolve_vault_path
// runs its checks on a trimmed copy.
fs::path path_as_given(std::string_view rel_path) {
  // Both separators separate.
  std::string as_given(rel_path);
  for (auto& c : as_given) {
    if (c == '\\') c = '/';
  }
  return as_given;
}

// Checks the text first, then the disk, so a malformed path is refused without a lookup. The
// target need not exist. The answer describes the tree at the time of the call.
Result<fs::path> resolve_vault_path(const fs::path& root, std::string_view rel_path) {
  const std::string_view trimmed = utf8::trim_white_space(rel_path);
  if (trimmed.empty()) return make_error("path must not be empty");
  std::string normalized(trimmed);
  for (auto& c : normalized) {
    if (c == '\\') c = '/';
  }
  // Wider than a test for the ".." segment: names that merely begin with two dots, such as
  // "..notes" or "x/..notes", are refused too.
  if (normalized.front() == '/' || normalized.rfind("..", 0) == 0 || normalized.find("/..") != std::string::npos) {
    return make_error("path must be relative and must not contain '..'");
  }
  std::size_t start = 0;
  for (;;) {
    const auto slash = normalized.find('/', start);
    const std::string_view segment = std::string_view(normalized).substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return make_error("invalid path segment");
    if (slash == std::string::npos) break;
    start = slash + 1;
  }

  // The root is resolved as well, so both sides are compared free of links. Otherwise a root
  // reached through a link would never match its own files.
  const fs::path absolute_root = root.is_absolute() ? root : fs::absolute(root);
  auto canonical_root = resolve_existing_prefix(absolute_root);
  if (!canonical_root.ok()) return canonical_root.error();
  auto canonical_target = resolve_existing_prefix(absolute_root / path_as_given(rel_path));
  if (!canonical_target.ok()) return canonical_target.error();
  if (!is_within(*canonical_target, *canonical_root)) return make_error("path escapes data root");
  return canonical_target;
}

}  // namespace quorvel::vault
