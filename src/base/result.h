#pragma once
// Errors are values: an operation that can fail returns Result<T, E>, its value or its
// error, shaped like C++23's std::expected. The error type defaults to Error, whose
// message is the text the user will read; callers put their context word in front
// ("browser: "). Subsystems with richer errors name their own alias
// (`template <class T> using ClientResult = base::Result<T, ClientError>;`).
//
// A Result has no default value: an outcome that was never set must not read as a
// success or as some particular failure. Result<void, E> is the exception, as its
// only value is success; `base::ok()` makes it for any error type.
//
// Passing an error up, the try macros:
//   MVD_TRY(expr);              // return the error of `expr` when it failed
//   MVD_CO_TRY(expr);           // the same in a coroutine: co_return the error
//   MVD_TRY_LET(name, expr);    // ... else declare `name` as the value of `expr`
//   MVD_CO_TRY_LET(name, expr);
// `expr` may be a `co_await`; the enclosing function's result type must be
// constructible from the error.

#include <cassert>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace mvd::base {

struct Error {
  std::string message;

  // "context: message", the form every caller uses to say where a failure happened.
  Error with_context(std::string_view context) const {
    return Error{std::string(context) + ": " + message};
  }
  friend bool operator==(const Error&, const Error&) = default;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// The success of an operation with no value; converts to Result<void, E> of any E.
// (Not "Success": X11 headers define that name as a macro.)
struct Succeeded {};
inline constexpr Succeeded ok() { return {}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(const E& error) : state_(std::in_place_index<1>, error) {}
  Result(E&& error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, E> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(state_); }
  const T& value() const& { assert(has_value()); return std::get<0>(state_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!has_value()); return std::get<1>(state_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(state_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  // The result of `f(value)` (itself a Result with this error type), or this error.
  template <class F>
  auto and_then(F&& f) && -> std::invoke_result_t<F, T&&> {
    if (!has_value()) return std::move(*this).error();
    return std::invoke(std::forward<F>(f), std::move(*this).value());
  }
  // `f(value)` as a Result, or this error.
  template <class F>
  auto transform(F&& f) && -> Result<std::invoke_result_t<F, T&&>, E> {
    if (!has_value()) return std::move(*this).error();
    return std::invoke(std::forward<F>(f), std::move(*this).value());
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(Succeeded) {}
  Result(const E& error) : error_(error) {}
  Result(E&& error) : error_(std::move(error)) {}

  bool has_value() const { return !error_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  void operator*() const { assert(has_value()); }
  E& error() & { assert(error_); return *error_; }
  const E& error() const& { assert(error_); return *error_; }
  E&& error() && { assert(error_); return *std::move(error_); }

  template <class F>
  auto and_then(F&& f) && -> std::invoke_result_t<F> {
    if (!has_value()) return std::move(*this).error();
    return std::invoke(std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) && -> Result<std::invoke_result_t<F>, E> {
    if (!has_value()) return std::move(*this).error();
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::invoke(std::forward<F>(f));
      return ok();
    } else {
      return std::invoke(std::forward<F>(f));
    }
  }

 private:
  std::optional<E> error_;
};

}  // namespace mvd::base

#define MVD_RESULT_CONCAT_INNER_(a, b) a##b
#define MVD_RESULT_CONCAT_(a, b) MVD_RESULT_CONCAT_INNER_(a, b)
#define MVD_RESULT_TEMP_ MVD_RESULT_CONCAT_(mvd_try_result_, __LINE__)

// Returns the error of `expr` from the enclosing function when it failed.
#define MVD_TRY(expr)                                                \
  do {                                                               \
    auto&& mvd_try_result_ = (expr);                                 \
    if (!mvd_try_result_) return std::move(mvd_try_result_).error(); \
  } while (false)

// co_returns the error of `expr` from the enclosing coroutine when it failed. The result
// is held by value: a reference bound to an awaited temporary is not safe in every
// compiler's coroutines.
#define MVD_CO_TRY(expr)                                                \
  do {                                                                  \
    auto mvd_try_result_ = (expr);                                      \
    if (!mvd_try_result_) co_return std::move(mvd_try_result_).error(); \
  } while (false)

// Declares `name` as the value of `expr`, or returns its error.
#define MVD_TRY_LET(name, expr)                                      \
  auto MVD_RESULT_TEMP_ = (expr);                                    \
  if (!MVD_RESULT_TEMP_) return std::move(MVD_RESULT_TEMP_).error(); \
  auto name = *std::move(MVD_RESULT_TEMP_)

// Declares `name` as the value of `expr`, or co_returns its error.
#define MVD_CO_TRY_LET(name, expr)                                      \
  auto MVD_RESULT_TEMP_ = (expr);                                       \
  if (!MVD_RESULT_TEMP_) co_return std::move(MVD_RESULT_TEMP_).error(); \
  auto name = *std::move(MVD_RESULT_TEMP_)
