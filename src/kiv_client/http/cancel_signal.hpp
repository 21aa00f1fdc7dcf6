// The cancel signal of one streamed POST: a flag cell with one sending side (kept in the
// open-streams table) and one receiving side (held by the stream). The stream counts as
// cancelled when the flag is set or the sending side is gone. A waker registered by the
// receiver (curl_multi_wakeup of its transfer) is called on every change, under the
// cell's lock, so it never runs after the receiver took it away.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace quorvel::kiv_client {

class CancelCell {
 public:
  void set_flag() { change([this] { flag_ = true; }); }
  void drop_sender() { change([this] { sender_gone_ = true; }); }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return flag_ || sender_gone_;
  }
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
  }

 private:
  template <typename F>
  void change(F&& apply) {
    std::lock_guard lock(mutex_);
    apply();
    if (waker_) waker_();
  }
  mutable std::mutex mutex_;
  bool flag_ = false;
  bool sender_gone_ = false;
  std::function<void()> waker_;
};

// Sending side; releasing it (destruction) counts as a cancel for the receiver.
class CancelSender {
 public:
  explicit CancelSender(std::shared_ptr<CancelCell> cell) : cell_(std::move(cell)) {}
  CancelSender(CancelSender&&) noexcept = default;
  CancelSender& operator=(CancelSender&& other) noexcept {
    if (this != &other) {
      release();
      cell_ = std::move(other.cell_);
    }
    return *this;
  }
  CancelSender(const CancelSender&) = delete;
  CancelSender& operator=(const CancelSender&) = delete;
  ~CancelSender() { release(); }

  void cancel() {
    if (cell_) cell_->set_flag();
  }

 private:
  void release() {
    if (cell_) cell_->drop_sender();
    cell_.reset();
  }
  std::shared_ptr<CancelCell> cell_;
};

// Receiving side, held by the stream.
class CancelReceiver {
 public:
  explicit CancelReceiver(std::shared_ptr<CancelCell> cell) : cell_(std::move(cell)) {}
  bool cancelled() const { return cell_->cancelled(); }
  void set_waker(std::function<void()> waker) { cell_->set_waker(std::move(waker)); }
  void clear_waker() { cell_->set_waker(nullptr); }

 private:
  std::shared_ptr<CancelCell> cell_;
};

}  // namespace quorvel::kiv_client
