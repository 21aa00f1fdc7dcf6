#include "markdown_chat/chat_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::markdown_chat {
namespace {

using DevIno = std::pair<dev_t, ino_t>;

bool is_folder(int dfd, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(dfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ChatFolderProbe probe_folder_entry(int dfd, const char* name, unsigned char type) {
  if (!is_folder(dfd, name, type)) return {};
  static constexpr char kTranscript[] = "/conversation.md";
  char transcript[sizeof dirent::d_name + sizeof kTranscript];
  const std::size_t name_len = ::strnlen(name, sizeof dirent::d_name - 1);
  std::memcpy(transcript, name, name_len);
  std::memcpy(transcript + name_len, kTranscript, sizeof kTranscript);
  const int tfd = ::openat(dfd, transcript, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (tfd >= 0) {
    struct stat st {};
    if (::fstat(tfd, &st) == 0 && S_ISREG(st.st_mode)) return {ChatFolderProbe::kChatFolder, tfd, 0, st.st_size};
    ::close(tfd);
    return {ChatFolderProbe::kFolder, -1, 0};
  }
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return {ChatFolderProbe::kFolder, -1, 0};
  struct stat st {};
  if (::fstatat(dfd, transcript, &st, 0) == 0 && S_ISREG(st.st_mode)) return {ChatFolderProbe::kChatFolder, -1, err};
  return {ChatFolderProbe::kFolder, -1, 0};
}

namespace {

class DirStream {
 public:
  explicit DirStream(DIR* d = nullptr) : d_(d) {}
  ~DirStream() { reset(); }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DirStream(DirStream&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
  DIR* get() const { return d_; }
  void reset() {
    if (d_) ::closedir(std::exchange(d_, nullptr));
  }

 private:
  DIR* d_;
};

// Opens the folder `fd` (takes ownership) for listing, unless it was entered before: then
// the stream is empty.
Result<DirStream> enter_folder(int fd, const std::filesystem::path& path, std::set<DevIno>& visited) {
  struct stat self {};
  if (::fstat(fd, &self) != 0) {
    const int err = errno;
    ::close(fd);
    return make_error(os_error_text(path, err));
  }
  if (!visited.insert({self.st_dev, self.st_ino}).second) {
    ::close(fd);
    return DirStream();
  }
  DirStream dir(::fdopendir(fd));
  if (!dir.get()) {
    const int err = errno;
    ::close(fd);
    return make_error(os_error_text(path, err));
  }
  return dir;
}

bool is_dot_or_dot_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Opens a folder found inside `dfd` for the walk; -1 with errno set when it cannot.
int open_subfolder(int dfd, const char* name) { return ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// The start folder, opened; -1 when it is missing or not a folder (the walk yields nothing).
Result<int> open_start_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(dir, errno));
  return fd;
}

class Walker {
 public:
  explicit Walker(const ChatFolderVisitor& visit) : visit_(visit) {}

  // Walks the open folder `fd` (takes ownership). Returns false to stop early.
  Result<bool> walk(int fd, const std::filesystem::path& path) {
    auto dir = enter_folder(fd, path, visited_);
    if (!dir.ok()) return dir.error();
    if (!dir->get()) return true;
    const int dfd = ::dirfd(dir->get());
    for (;;) {
      errno = 0;
      const dirent* ent = ::readdir(dir->get());
      if (!ent) {
        if (errno != 0) return make_error(os_error_text(path, errno));
        return true;
      }
      const char* name = ent->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      const ChatFolderProbe probe = probe_folder_entry(dfd, name, ent->d_type);
      if (probe.kind == ChatFolderProbe::kNotFolder) continue;
      if (probe.kind == ChatFolderProbe::kChatFolder) {
        const WalkStep step = visit_(path, name, probe.transcript_fd);
        if (probe.transcript_fd >= 0) ::close(probe.transcript_fd);
        if (step == WalkStep::kStop) return false;
        continue;
      }
      const std::filesystem::path child = path / name;
      const int sub = open_subfolder(dfd, name);
      if (sub < 0) return make_error(os_error_text(child, errno));
      auto r = walk(sub, child);
      if (!r.ok() || !r.value()) return r;
    }
  }

 private:
  const ChatFolderVisitor& visit_;
  std::set<DevIno> visited_;
};

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

// One folder's entries, each probed (and its transcript read) by whichever thread claims it
// first. Claims are made in blocks from the front; the calling thread, once no block is left,
// takes what a worker has claimed as a block but not started yet. Shared with the workers
// (a worker may still hold it, with nothing left to claim, after the folder is done).
class FolderEntries {
 public:
  struct Settled {
    ChatFolderProbe::Kind kind = ChatFolderProbe::kNotFolder;
    bool probe_again = false;  // the transcript could not be opened for want of a descriptor
    FoundChatFolder result;
    std::exception_ptr failure;
  };

  FolderEntries(int dfd, const std::filesystem::path& parent, const ChatFolderReader& read)
      : dfd_(dfd), parent_(parent), read_(read) {}

  void add(const char* name, std::size_t length, unsigned char type) {
    entries_.push_back({static_cast<std::uint32_t>(names_.size()), type});
    names_.append(name, length + 1);  // with its '\0'
  }
  std::size_t size() const { return entries_.size(); }
  const char* name(std::size_t i) const { return names_.data() + entries_[i].name_at; }
  unsigned char type(std::size_t i) const { return entries_[i].type; }
  Settled& settled(std::size_t i) { return settled_[i]; }

  // Before any thread settles an entry.
  void prepare() {
    settled_ = std::make_unique<Settled[]>(entries_.size());
    claimed_ = std::make_unique<std::atomic<bool>[]>(entries_.size());
  }

  // Settles blocks of entries until none is left unclaimed.
  void settle_blocks() {
    const std::size_t n = entries_.size();
    for (std::size_t from = next_.fetch_add(kBlock); from < n; from = next_.fetch_add(kBlock)) {
      for (std::size_t i = from; i < std::min(from + kBlock, n); ++i) claim_and_settle(i);
    }
  }

  // Settles what no thread has started, then waits for those being settled.
  void settle_rest_and_wait() {
    const auto n = static_cast<std::uint32_t>(entries_.size());
    for (std::size_t i = n; i-- > 0;) {
      if (!claimed_[i].load(std::memory_order_relaxed)) claim_and_settle(i);
    }
    for (std::uint32_t done = done_.load(std::memory_order_acquire); done != n;
         done = done_.load(std::memory_order_acquire))
      done_.wait(done, std::memory_order_acquire);
  }

  // Probes entry `i` and reads its transcript if it holds one.
  void settle(std::size_t i, const ChatFolderProbe& probe) {
    Settled& s = settled_[i];
    s.kind = probe.kind;
    s.probe_again = false;
    if (probe.kind != ChatFolderProbe::kChatFolder) return;
    try {
      s.result = read_(parent_, name(i), probe.transcript_fd, probe.transcript_size);
    } catch (...) {
      s.failure = std::current_exception();
    }
    if (probe.transcript_fd >= 0) ::close(probe.transcript_fd);
  }

 private:
  static constexpr std::size_t kBlock = 16;

  struct Entry {
    std::uint32_t name_at;
    unsigned char type;
  };

  void claim_and_settle(std::size_t i) {
    if (claimed_[i].exchange(true, std::memory_order_relaxed)) return;
    const ChatFolderProbe probe = probe_folder_entry(dfd_, name(i), type(i));
    if (probe.kind == ChatFolderProbe::kChatFolder && out_of_descriptors(probe.open_errno)) {
      // Other threads hold descriptors now; the calling thread tries again alone.
      settled_[i].kind = probe.kind;
      settled_[i].probe_again = true;
    } else {
      settle(i, probe);
    }
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == entries_.size()) done_.notify_all();
  }

  const int dfd_;
  const std::filesystem::path& parent_;
  const ChatFolderReader& read_;
  std::string names_;
  std::vector<Entry> entries_;
  std::unique_ptr<Settled[]> settled_;
  std::unique_ptr<std::atomic<bool>[]> claimed_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint32_t> done_{0};
};

// Threads that help settle large folders, started by the first listing that needs them and
// kept for the life of the process: starting seven threads costs milliseconds on a loaded
// machine, as much as the reads they share. They sleep while no folder is offered. One folder
// is shared at a time; a listing that finds them busy settles its folder alone.
class SettleWorkers {
 public:
  static SettleWorkers& shared() {
    static auto* const workers = new SettleWorkers();  // never destroyed: idle threads may outlive exit
    return *workers;
  }

  // Hands `entries` to the workers; false when they are busy or none could be started.
  bool offer(const std::shared_ptr<FolderEntries>& entries) {
    {
      const std::lock_guard lock(lock_);
      if (started_ == 0 || current_) return false;
      current_ = entries;
      ++serial_;
    }
    work_ready_.notify_all();
    return true;
  }

  // After the folder offered is settled: workers still holding it find nothing left to claim.
  void withdraw() {
    const std::lock_guard lock(lock_);
    current_.reset();
  }

 private:
  SettleWorkers() {
    const std::size_t wanted = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8) - 1;
    const std::lock_guard lock(lock_);
    try {
      for (; started_ < wanted; ++started_) std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
      // No more threads to be had: those running and the calling threads share the work.
    }
  }

  [[noreturn]] void work() {
    std::uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<FolderEntries> entries;
      {
        std::unique_lock lock(lock_);
        work_ready_.wait(lock, [&] { return current_ && serial_ != seen; });
        entries = current_;
        seen = serial_;
      }
      entries->settle_blocks();
    }
  }

  std::mutex lock_;
  std::condition_variable work_ready_;
  std::shared_ptr<FolderEntries> current_;  // the folder being settled, if any
  std::uint64_t serial_ = 0;
  std::size_t started_ = 0;
};

// The walk with the chat folders' probes and transcript reads spread over the settle workers.
// The calling thread lists each folder; its entries are then probed and read by the workers
// and the calling thread together; then the calling thread goes through them in order
// exactly as `Walker` does (same order, same folders entered, same first failure), entering
// sub-folders as it meets them. An entry whose transcript could not be opened for want of a
// descriptor while other threads held some is probed again then, on the calling thread
// alone, as the serial walk would have had it. The results are taken in walk order at the end.
class ParallelWalker {
 public:
  explicit ParallelWalker(const ChatFolderReader& read) : read_(read) {}

  // Walks from the open folder `fd` (takes ownership), then hands over every result.
  Status walk_and_take(int fd, const std::filesystem::path& path) {
    const Status walked = walk(fd, path);
    if (!walked.ok()) return walked;
    for (auto& result : results_) std::exchange(result, {})();
    return {};
  }

 private:
  static constexpr std::size_t kShareFrom = 48;  // entries in a folder worth waking workers for

  Status walk(int fd, const std::filesystem::path& path) {
    auto dir = enter_folder(fd, path, visited_);
    if (!dir.ok()) return dir.error();
    if (!dir->get()) return {};
    const int dfd = ::dirfd(dir->get());
    auto entries = std::make_shared<FolderEntries>(dfd, path, read_);
    int list_errno = 0;
    for (;;) {
      errno = 0;
      const dirent* ent = ::readdir(dir->get());
      if (!ent) {
        list_errno = errno;
        break;
      }
      if (is_dot_or_dot_dot(ent->d_name)) continue;
      entries->add(ent->d_name, std::strlen(ent->d_name), ent->d_type);
    }
    settle_all(entries);

    for (std::size_t i = 0; i < entries->size(); ++i) {
      FolderEntries::Settled& s = entries->settled(i);
      if (s.probe_again) entries->settle(i, probe_folder_entry(dfd, entries->name(i), entries->type(i)));
      if (s.kind == ChatFolderProbe::kNotFolder) continue;
      if (s.kind == ChatFolderProbe::kChatFolder) {
        if (s.failure) std::rethrow_exception(s.failure);
        if (s.result) results_.push_back(std::move(s.result));
        continue;
      }
      const std::filesystem::path child = path / entries->name(i);
      const int sub = open_subfolder(dfd, entries->name(i));
      if (sub < 0) return make_error(os_error_text(child, errno));
      auto r = walk(sub, child);
      if (!r.ok()) return r;
    }
    if (list_errno != 0) return make_error(os_error_text(path, list_errno));
    return {};
  }

  // Settles every entry of a folder, with the workers' help when it is large enough.
  static void settle_all(const std::shared_ptr<FolderEntries>& entries) {
    entries->prepare();
    const bool shared = entries->size() >= kShareFrom && SettleWorkers::shared().offer(entries);
    entries->settle_blocks();
    entries->settle_rest_and_wait();
    if (shared) SettleWorkers::shared().withdraw();
  }

  const ChatFolderReader& read_;
  std::set<DevIno> visited_;
  std::vector<FoundChatFolder> results_;  // in walk order
};

}  // namespace

std::string os_error_text(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

Status walk_chat_folders(const std::filesystem::path& dir, const ChatFolderVisitor& visit) {
  auto fd = open_start_folder(dir);
  if (!fd.ok()) return fd.error();
  if (fd.value() < 0) return {};
  Walker walker(visit);
  auto r = walker.walk(fd.value(), dir);
  if (!r.ok()) return r.error();
  return {};
}

Status read_chat_folders_in_parallel(const std::filesystem::path& dir, const ChatFolderReader& read) {
  auto fd = open_start_folder(dir);
  if (!fd.ok()) return fd.error();
  if (fd.value() < 0) return {};
  ParallelWalker walker(read);
  return walker.walk_and_take(fd.value(), dir);
}

Result<std::string> read_fd_whole(int fd, const std::filesystem::path& path_for_errors) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(path_for_errors, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

std::size_t frontmatter_close_position(std::string_view text) {
  std::size_t start = 0;
  while (text.substr(start).starts_with("\xEF\xBB\xBF")) start += 3;
  const std::string_view rest = text.substr(start);
  std::size_t open_len;
  if (rest.starts_with("---\n")) {
    open_len = 4;
  } else if (rest.starts_with("---\r\n")) {
    open_len = 5;
  } else {
    return std::string_view::npos;
  }
  // The first "\n---" followed by LF or CR LF.
  for (std::size_t at = text.find("\n---", start + open_len); at != std::string_view::npos;
       at = text.find("\n---", at + 1)) {
    const std::string_view after = text.substr(at + 4);
    if (after.starts_with("\n") || after.starts_with("\r\n")) return at;
  }
  return std::string_view::npos;
}

}  // namespace quorvel::markdown_chat
