#pragma once
// The error of every desktop worker client operation: the worker's own verdict on a
// request (Failed), or a problem on the client's side (Worker: the worker has stopped,
// did not answer, or answered something unreadable).

#include <string>
#include <utility>
#include <variant>

#include "desktop/records.h"

namespace mvd::desktop {

inline constexpr std::string_view kWorkerStopped = "the worker has stopped";

struct DesktopError {
  enum class Kind { Failed, Worker };
  Kind kind = Kind::Worker;
  Failure failure;   // Failed
  std::string text;  // Worker

  static DesktopError failed(Failure failure) { return {Kind::Failed, std::move(failure), {}}; }
  static DesktopError worker(std::string text) { return {Kind::Worker, {}, std::move(text)}; }
  static DesktopError stopped() { return worker(std::string(kWorkerStopped)); }
  static DesktopError unexpected(const base::Error& fault) { return worker("unexpected answer: " + fault.message); }

  // The failure's message alone, or "desktop worker: {text}".
  std::string display() const { return kind == Kind::Failed ? failure.message : "desktop worker: " + text; }
  // "Failed(Failure { kind: Fail, message: \"…\" })" or "Worker(\"…\")", for logs and tests.
  std::string debug() const;
  friend bool operator==(const DesktopError&, const DesktopError&) = default;
};

template <class T>
class [[nodiscard]] DesktopResult {
 public:
  // Generic async plumbing default-constructs results before filling them in; an
  // outcome that was never filled reads as a worker that has stopped.
  DesktopResult() : state_(std::in_place_index<1>, DesktopError::stopped()) {}
  DesktopResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  DesktopResult(DesktopError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  T* operator->() { return &value(); }
  const DesktopError& error() const& { return std::get<1>(state_); }
  DesktopError&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, DesktopError> state_;
};

}  // namespace mvd::desktop
