#include "markdown_chat/chat_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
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

// The walk with the chat folders' transcripts read on worker threads. The calling thread
// walks exactly as `Walker` does (same order, same folders entered, same first failure) and
// queues each chat folder it finds; workers, and the calling thread when the queue is full
// or the walk is done, read them. The results are taken in walk order at the end.
class ParallelWalker {
 public:
  explicit ParallelWalker(const ChatFolderReader& read) : read_(read) {}
  ~ParallelWalker() {
    {
      const std::lock_guard lock(lock_);
      closing_ = true;
      queue_.clear();
    }
    work_ready_.notify_all();
    threads_.clear();  // joins
    for (auto& found : found_)
      if (found.fd >= 0) ::close(found.fd);
  }
  ParallelWalker(const ParallelWalker&) = delete;
  ParallelWalker& operator=(const ParallelWalker&) = delete;

  // Walks from the open folder `fd` (takes ownership), then hands over every result.
  Status walk_and_take(int fd, const std::filesystem::path& path) {
    const Status walked = walk(fd, path);
    finish_reading();
    for (auto& found : found_) {
      if (found.failure) std::rethrow_exception(found.failure);
    }
    if (!walked.ok()) return walked;
    for (auto& found : found_) {
      if (found.result) std::exchange(found.result, {})();
    }
    return {};
  }

 private:
  struct Found {
    const std::filesystem::path* parent;
    std::string name;
    int fd;
    std::int64_t size;
    FoundChatFolder result;
    std::exception_ptr failure;
  };

  static constexpr std::size_t kPerWorker = 32;   // chat folders queued per extra thread
  static constexpr std::size_t kMaxQueued = 256;  // descriptors held by the queue at most
  static constexpr std::size_t kWakeEvery = 8;

  Status walk(int fd, const std::filesystem::path& path) {
    auto dir = enter_folder(fd, path, visited_);
    if (!dir.ok()) return dir.error();
    if (!dir->get()) return {};
    const int dfd = ::dirfd(dir->get());
    const std::filesystem::path* parent = nullptr;
    for (;;) {
      errno = 0;
      const dirent* ent = ::readdir(dir->get());
      if (!ent) {
        if (errno != 0) return make_error(os_error_text(path, errno));
        return {};
      }
      const char* name = ent->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      ChatFolderProbe probe = probe_folder_entry(dfd, name, ent->d_type);
      if (out_of_descriptors(probe.open_errno)) probe = probe_folder_entry(dfd, name, ent->d_type);
      if (probe.kind == ChatFolderProbe::kNotFolder) continue;
      if (probe.kind == ChatFolderProbe::kChatFolder) {
        if (!parent) parent = &folders_.emplace_back(path);
        queue({parent, name, probe.transcript_fd, probe.transcript_size, {}, {}});
        continue;
      }
      const std::filesystem::path child = path / name;
      int sub = open_subfolder(dfd, name);
      if (sub < 0 && out_of_descriptors(errno)) sub = open_subfolder(dfd, name);
      if (sub < 0) return make_error(os_error_text(child, errno));
      auto r = walk(sub, child);
      if (!r.ok()) return r;
    }
  }

  // When the walk ran out of descriptors while the queue held some, reads everything queued
  // (freeing them) and answers true: the caller tries again, as the serial walk would have
  // had them.
  bool out_of_descriptors(int err) {
    if (err != EMFILE && err != ENFILE) return false;
    if (unread() == 0) return false;
    finish_reading();
    return true;
  }

  std::size_t unread() {
    const std::lock_guard lock(lock_);
    return unread_;
  }

  void queue(Found found) {
    Found& item = found_.emplace_back(std::move(found));
    std::unique_lock lock(lock_);
    queue_.push_back(&item);
    ++unread_;
    if (queue_.size() > kMaxQueued) run_one(lock);
    // Wakes a worker when the queue was empty, and another every few folders after.
    const bool wake = queue_.size() % kWakeEvery == 1;
    lock.unlock();
    if (wake) work_ready_.notify_one();
    const std::size_t wanted = std::min(max_threads_, found_.size() / kPerWorker);
    try {
      while (threads_.size() < wanted) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: those running and the calling thread share the rest.
    }
  }

  void read(Found& found) {
    try {
      found.result = read_(*found.parent, found.name, found.fd, found.size);
    } catch (...) {
      found.failure = std::current_exception();
    }
    if (found.fd >= 0) ::close(std::exchange(found.fd, -1));
  }

  // Reads the oldest queued chat folder; false when none is queued. Called with `lock` held.
  bool run_one(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    Found* found = queue_.front();
    queue_.pop_front();
    lock.unlock();
    read(*found);
    lock.lock();
    if (--unread_ == 0) all_read_.notify_all();
    return true;
  }

  void work() {
    std::unique_lock lock(lock_);
    for (;;) {
      work_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      run_one(lock);
    }
  }

  // Reads what is queued, alongside the workers, and waits for theirs.
  void finish_reading() {
    std::unique_lock lock(lock_);
    while (run_one(lock)) {
    }
    all_read_.wait(lock, [this] { return unread_ == 0; });
  }

  const ChatFolderReader& read_;
  const std::size_t max_threads_ = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8) - 1;
  std::set<DevIno> visited_;
  std::deque<std::filesystem::path> folders_;  // those holding chat folders
  std::deque<Found> found_;                    // in walk order; references stay valid as it grows
  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable all_read_;
  std::deque<Found*> queue_;
  std::size_t unread_ = 0;  // queued or being read
  bool closing_ = false;
  std::vector<std::jthread> threads_;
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
