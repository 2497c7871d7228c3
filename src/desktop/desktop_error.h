#pragma once
// The error of every desktop worker client operation: the worker's own verdict on a
// request (Failed), or a problem on the client's side (Worker: the worker has stopped,
// did not answer, or answered something unreadable).

#include <string>
#include <utility>
#include <variant>

#include "base/result.h"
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
using DesktopResult = base::Result<T, DesktopError>;

}  // namespace mvd::desktop
