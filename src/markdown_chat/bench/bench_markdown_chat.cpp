// Store operations on 1,000 and 10,000 chats of realistic size (6 to 30 messages of
// 200 to 2,000 bytes, a fifth of them in category folders): the chat list, the messages
// of the chat the lookup walk reaches last, and a streamed update of a 1 MB transcript.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "markdown_chat/chat_walk.hpp"
#include "markdown_chat/markdown_chat.hpp"
#include "quorvel/atomic_file.hpp"

namespace mc = quorvel::markdown_chat;
namespace fs = std::filesystem;

namespace {

// Makes an id in the form of a version 4 UUID from the seeded generator, so that the same seed
// gives the same ids. The fourth group is 0x8000 with 14 random bits, hence 8000 to bfff. The text
// is 8+4+4+4+12 digits and 4 hyphens, 36 characters, and the buffer has one more for the
// terminator.
std::string uuid(std::mt19937_64& rng) {
  char out[37];
  std::snprintf(out, sizeof out, "%08llx-%04llx-4%03llx-%04llx-%012llx",
                static_cast<unsigned long long>(rng() & 0xffffffffULL), static_cast<unsigned long long>(rng() & 0xffff),
                static_cast<unsigned long long>(rng() & 0xfff),
                static_cast<unsigned long long>(0x8000 | (rng() & 0x3fff)),
                static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
  return out;
}

// Adds whole words until the text has at least `bytes` bytes, so it may run over by up to 9: at 19
// of 20 bytes, "overnight" and its separator end at 29. About one separator in twelve is a
// newline.
std::string words(std::mt19937_64& rng, std::size_t bytes) {
  static const char* kWords[] = {"the", "bread", "dough", "rise", "overnight", "timing", "water", "flour", "salt",
                                 "yeast", "oven", "degrees", "minutes", "shape", "fold", "rest", "and", "then"};
  std::string s;
  while (s.size() < bytes) {
    s += kWords[rng() % 18];
    s += (rng() % 12 == 0) ? "\n" : " ";
  }
  return s;
}

struct Store {
  fs::path dir;
  mc::StoreContext ctx;
  std::string last_chat_id;     // the chat the lookup walk reaches last
  std::string big_message_id;   // its first message, inside a 1 MB transcript
};

void write_plain(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Writes the files directly instead of creating chats through the store's commands. The generator
// is seeded with the chat count, so each size has the same ids and texts in every run, while the
// process id in the folder name keeps concurrent runs apart. A failed setup step aborts, since
// timings of a partial store would mean nothing.
std::unique_ptr<Store> build_store(int chats) {
  auto store = std::make_unique<Store>();
  store->dir = fs::temp_directory_path() / ("qv-chat-bench-" + std::to_string(chats) + "-" + std::to_string(::getpid()));
  fs::remove_all(store->dir);
  const fs::path root = store->dir / "root";
  fs::create_directories(root);
  store->ctx.app_data_dir = store->dir / "appdata";
  if (!mc::desktop_set_chat_root(store->ctx, root.string(), std::nullopt).ok()) std::abort();
  // The canonical root gives the folder paths one spelling. The walk's paths are looked up in
  // `ids` below, and `ids.at` throws for a path spelled differently.
  const fs::path chats_dir = fs::canonical(root) / "chats";

  std::mt19937_64 rng(chats);
  const std::int64_t base = 1735689600000;
  std::map<fs::path, std::string> ids;
  for (int i = 0; i < chats; ++i) {
    mc::ChatFrontmatter fm;
    fm.chat_id = uuid(rng);
    // `words` returns at least 20 bytes, so the cut leaves exactly 20. Newlines are then turned
    // into spaces to keep the title on one line.
    fm.title = "Chat " + std::to_string(i) + " about " + words(rng, 20).substr(0, 20);
    for (auto& c : fm.title)
      if (c == '\n') c = ' ';
    fm.created_at = mc::format_iso_timestamp_ms(base + i * 60000LL);
    std::vector<mc::ChatMessage> messages;
    const int count = 6 + static_cast<int>(rng() % 25);
    // Messages alternate from "user" at m = 0 and lie one second apart. With at most 30 of them a
    // chat spans 29 seconds, less than the minute between chats, so `updated_at` rises strictly
    // with i.
    for (int m = 0; m < count; ++m)
      messages.push_back({uuid(rng), m % 2 ? "assistant" : "user", words(rng, 200 + rng() % 1800),
                          base + i * 60000LL + m * 1000});
    fm.updated_at = mc::format_iso_timestamp_ms(messages.back().timestamp);
    fs::path parent = chats_dir;
    // The front matter carries the display names and the path their slugs: chat 10 has "Work",
    // "Project 3" and lies in work/project-3. Chats 0, 35 and 70 share project-0.
    if (i % 5 == 0) {
      fm.category_path = std::vector<std::string>{"Work", "Project " + std::to_string(i % 7)};
      parent = parent / "work" / ("project-" + std::to_string(i % 7));
    }
    const fs::path folder = parent / (mc::chat_slug(fm.title) + "--" + mc::normalize_chat_id(fm.chat_id).substr(0, 6));
    write_plain(folder / "conversation.md", mc::render_conversation_md(fm, messages));
    write_plain(folder / "scheduled.json", mc::default_scheduled_state());
    ids[folder] = fm.chat_id;
  }

  // The last chat in walk order gets a 1 MB transcript.
  std::vector<fs::path> order;
  if (!mc::collect_conversation_folders(chats_dir, order).ok() || order.empty()) std::abort();
  // The folder and id stay as they are and only the transcript is replaced, so the number of chats
  // and the walk order do not change.
  store->last_chat_id = ids.at(order.back());
  mc::ChatFrontmatter fm;
  fm.chat_id = store->last_chat_id;
  fm.title = "Long chat";
  fm.created_at = fm.updated_at = mc::format_iso_timestamp_ms(base);
  std::vector<mc::ChatMessage> messages;
  // 64 messages of at least 16,384 bytes make 1,048,576 bytes of text before any markup.
  for (int m = 0; m < 64; ++m) messages.push_back({uuid(rng), m % 2 ? "assistant" : "user", words(rng, 16384), base + m});
  // This is the id of the last message, m = 63, an assistant turn, which is the one the update
  // benchmarks replace.
  store->big_message_id = messages.back().id;
  write_plain(order.back() / "conversation.md", mc::render_conversation_md(fm, messages));
  return store;
}

// Builds the store for a size on first use and shares it between the benchmarks. The library may
// call a benchmark function several times while it settles the iteration count, and each of those
// calls gets the same store, fetched before the timed loop.
Store& store_of(int chats) {
  static std::map<int, std::unique_ptr<Store>> stores;
  // Declared after `stores`, so it is destroyed first and can still read the map when it deletes
  // the folders at exit.
  static struct Cleanup {
    ~Cleanup() {
      for (auto& [n, s] : stores) fs::remove_all(s->dir);
    }
  } cleanup;
  auto& s = stores[chats];
  if (!s) s = build_store(chats);
  return *s;
}

void BM_ListChatSummaries(benchmark::State& state) {
  Store& store = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = mc::desktop_list_chat_summaries(store.ctx);
    // The size check keeps a listing that drops chats from passing as a fast one.
    if (!list.ok() || list->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list);
  }
}

// What a window waits for before drawing its first rows: the paged listing's first page.
void BM_ListChatSummaryFirstPage(benchmark::State& state) {
  Store& store = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mc::ChatListings listings;  // the listing it opens is let go with it
    auto page = mc::desktop_list_chat_summary_page(store.ctx, listings, std::nullopt, 100);
    if (!page.ok() || page->summaries.size() != 100) state.SkipWithError("first page failed");
    benchmark::DoNotOptimize(page);
  }
}

// Floor of the listing: the same walk, reading each transcript's front matter and no more.
void BM_ListChatSummariesFloor(benchmark::State& state) {
  Store& store = store_of(static_cast<int>(state.range(0)));
  const fs::path chats = store.ctx.app_data_dir.parent_path() / "root" / "chats";
  for (auto _ : state) {
    std::size_t read = 0;
    // The callback gets an open descriptor for each transcript, and `pread` with its own offset
    // leaves the descriptor's file position alone.
    auto st = mc::walk_chat_folders(fs::canonical(chats), [&](const fs::path&, std::string_view, int fd) {
      std::string head;
      char chunk[1024];
      for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n <= 0) break;
        head.append(chunk, static_cast<std::size_t>(n));
        at += n;
        // The whole head is searched after each chunk, because the closing marker may straddle two
        // chunks of 1,024 bytes.
        if (mc::frontmatter_close_position(head) != std::string_view::npos) break;
      }
      // A transcript that is empty or fails on its first read is not counted, so the total falls
      // short and the run is reported as failed.
      read += !head.empty();
      return mc::WalkStep::kContinue;
    });
    if (!st.ok() || read != static_cast<std::size_t>(state.range(0))) state.SkipWithError("walk failed");
  }
}

// The chat found last is also the one with the 1 MB transcript, so the time covers the lookup as
// well as reading and parsing that file.
void BM_GetChatMessagesFoundLast(benchmark::State& state) {
  Store& store = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto messages = mc::desktop_get_chat_messages(store.ctx, store.last_chat_id);
    if (!messages.ok() || messages->empty()) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(messages);
  }
}

// What the streaming path does every 90 ms: the reply so far replaces the last message.
void BM_UpdateChatMessage1MB(benchmark::State& state) {
  Store& store = store_of(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(7);
  std::string reply = words(rng, 16384);
  for (auto _ : state) {
    // Each round adds 5 bytes, so the text differs every time while the transcript stays near 1
    // MB: 1,000 rounds add 5,000 bytes.
    reply += "more ";
    auto st = mc::desktop_update_chat_message(store.ctx, store.last_chat_id, store.big_message_id, reply);
    if (!st.ok()) state.SkipWithError(st.error_message().c_str());
  }
}

}  // namespace

// The same with the opt-in folder memo (the first call walks, later ones read one transcript).
void BM_UpdateChatMessage1MBWithFolderHints(benchmark::State& state) {
  Store& store = store_of(static_cast<int>(state.range(0)));
  // A copy of the context takes the memo, so the shared store's own context stays without it for
  // the other benchmarks.
  mc::StoreContext ctx = store.ctx;
  ctx.folder_hints = std::make_shared<mc::ChatFolderHints>();
  std::mt19937_64 rng(8);
  std::string reply = words(rng, 16384);
  // This untimed call fills the memo, so the loop measures only updates that can start from a
  // remembered folder.
  if (!mc::desktop_update_chat_message(ctx, store.last_chat_id, store.big_message_id, reply).ok()) std::abort();
  for (auto _ : state) {
    reply += "more ";
    auto st = mc::desktop_update_chat_message(ctx, store.last_chat_id, store.big_message_id, reply);
    if (!st.ok()) state.SkipWithError(st.error_message().c_str());
  }
}

// Floor of a transcript update: read the 1 MB file, then replace it atomically and durably
// (write, flush, rename, flush the folder) with the same bytes.
void BM_UpdateChatMessage1MBFloor(benchmark::State& state) {
  Store& store = store_of(static_cast<int>(state.range(0)));
  // The lookup is done once outside the loop, which leaves only the file's read and replacement in
  // the floor.
  auto path = mc::locate_chat(store.ctx.app_data_dir.parent_path() / "root", store.last_chat_id);
  if (!path.ok() || !path.value()) std::abort();
  const fs::path transcript = *path.value();
  for (auto _ : state) {
    auto text = quorvel::read_whole_file(transcript);
    if (!text.ok() || !quorvel::write_file_atomically(transcript, text.value()).ok()) state.SkipWithError("io");
  }
}

// The argument is the chat count given to `store_of`. Real time is used because waiting for the
// disk, above all in the durable writes, does not show up as CPU time.
BENCHMARK(BM_ListChatSummariesFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateChatMessage1MBFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListChatSummaries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListChatSummaryFirstPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetChatMessagesFoundLast)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateChatMessage1MB)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateChatMessage1MBWithFolderHints)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
