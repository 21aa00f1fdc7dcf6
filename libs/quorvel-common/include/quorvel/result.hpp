// Result<T>: a value or an error text. Errors cross module boundaries as values,
// never as exceptions; the text is the system's own message, passed up unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorvel {

// A type of its own, so that a Result<std::string> can tell an error text from a value.
struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  // The implicit constructors let a function return a plain value or an Error directly.
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Check ok() first: value() on an error, like error() on a value, throws
  // std::bad_variant_access.
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(data_); }
  const std::string& error_message() const { return error().message; }

 private:
  std::variant<T, Error> data_;
};

// A default-constructed object means success. The state lives in failed_ and not in the message,
// since an error may carry an empty text. Unlike in the general template, error() on a success
// does not throw but returns an Error with an empty message.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  const std::string& error_message() const { return error_.message; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quorvel
