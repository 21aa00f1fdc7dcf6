// SecretString: text that holds a secret (a token, a password, an OAuth record).
// Its buffer is wiped when it is destroyed, reassigned or moved from. It never grows
// after construction, so no unwiped copy is left behind in a freed buffer.
// Never format its content into a log line or an error text; call reveal() only at the
// boundary where the text must leave the host (a command's reply).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "quorvel/secure_bytes.hpp"

namespace quorvel {

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) : text_(text) {}

  // Takes over `text` and wipes whatever stays behind in it.
  static SecretString adopt(std::string&& text) {
    SecretString out;
    out.text_ = std::move(text);
    wipe(text);
    return out;
  }

  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      wipe(text_);
      text_ = other.text_;
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = std::move(other.text_);
      wipe(other.text_);
    }
    return *this;
  }
  ~SecretString() { wipe(text_); }

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  // A plain copy, for the one place the secret leaves the host.
  std::string reveal() const { return text_; }

 private:
  static void wipe(std::string& text) noexcept {
    if (text.capacity() > 0) secure_wipe(text.data(), text.capacity());
    text.clear();
  }

  std::string text_;
};

}  // namespace quorvel
