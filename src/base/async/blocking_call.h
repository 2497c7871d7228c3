#pragma once
// How a plain blocking thread (a script engine's thread) asks a coroutine for something:
// it sends a Call into a channel that a task of the runtime serves, and blocks until the
// task answers through the call's reply slot.

#include <optional>

#include "base/async/channel.h"
#include "base/async/oneshot.h"

namespace mvd::base {

template <class Request, class Reply>
struct Call {
  Request request;
  OneShotSender<Reply> reply;
};

// The reply, or nullopt when the serving side has gone or dropped the call unanswered.
template <class Request, class Reply>
std::optional<Reply> call_blocking(const Sender<Call<Request, Reply>>& to, Request request) {
  auto [reply, answer] = make_blocking_oneshot<Reply>();
  if (!to.send(Call<Request, Reply>{std::move(request), std::move(reply)})) return std::nullopt;
  return answer.wait();
}

}  // namespace mvd::base
