// Result<T>: a value or one error text, used across module boundaries instead of exceptions.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvane {

struct Error {
  std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(implicit)
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).text; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// Result<void>: success or an error text.
struct Ok {};
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Ok) {}                                                          // NOLINT(implicit)
  Result(Error error) : error_(std::move(error.text)), failed_(true) {}  // NOLINT(implicit)
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace orvane

// Propagates the error of an expression yielding a Result; binds its value otherwise.
#define ORVANE_TRY_CONCAT_(a, b) a##b
#define ORVANE_TRY_NAME_(line) ORVANE_TRY_CONCAT_(orvane_try_, line)
// decl is a declaration, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ORVANE_TRY(decl, expr)                                                                \
  auto ORVANE_TRY_NAME_(__LINE__) = (expr);                                                   \
  if (!ORVANE_TRY_NAME_(__LINE__)) return std::move(ORVANE_TRY_NAME_(__LINE__)).take_error(); \
  decl = std::move(ORVANE_TRY_NAME_(__LINE__)).value()
// NOLINTEND(bugprone-macro-parentheses)
