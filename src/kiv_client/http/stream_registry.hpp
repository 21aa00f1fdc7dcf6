// The two process-wide tables of the streamed POST, each behind its own lock:
// open streams by request id (the sending side of each stream's cancel signal) and ids
// cancelled while no stream with them was open. Registration and cancel take the two
// locks in one fixed order (pending, then open), so a cancel can never fall between a
// stream's pending check and its entry; unregistering takes them one after the other.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kiv_client/http/cancel_signal.hpp"

namespace quorvel::kiv_client {

class StreamRegistry {
 public:
  // The receiving side of a new cancel signal, or none when the id was cancelled in
  // advance (the id then leaves the pending set).
  std::optional<CancelReceiver> register_stream(const std::string& id);
  void unregister_stream(const std::string& id);
  void cancel(const std::string& id);

  bool is_registered(const std::string& id);
  bool is_pending(const std::string& id);

 private:
  std::mutex pending_mutex_;
  std::set<std::string, std::less<>> pending_stream_cancels_;
  std::mutex active_mutex_;
  std::map<std::string, CancelSender, std::less<>> active_streams_;
};

StreamRegistry& stream_registry();

// Removes the id from the tables when the stream ends, on every way out.
class StreamRegistration {
 public:
  StreamRegistration(StreamRegistry& registry, std::string id) : registry_(registry), id_(std::move(id)) {}
  StreamRegistration(const StreamRegistration&) = delete;
  StreamRegistration& operator=(const StreamRegistration&) = delete;
  ~StreamRegistration() { registry_.unregister_stream(id_); }

 private:
  StreamRegistry& registry_;
  std::string id_;
};

}  // namespace quorvel::kiv_client
