#pragma once
// Typed commands over the connection: `co_await cdp::call(connection, cdp::target::
// CreateTarget{...})` sends the command's params under its method and gives its reply
// read as the command's `Reply`, with the errors of `CdpConnection::call` unchanged.
// `cdp::send` puts a command on its way at once and leaves the wait to the caller.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/async/runtime.h"
#include "base/json.h"
#include "base/result.h"
#include "browser/cdp/connection.h"
#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp {

// A command on its way, whose reply is read as R.
template <class R>
class Pending {
 public:
  explicit Pending(CdpPending pending) : pending_(std::move(pending)) {}

  // Awaited once.
  base::Awaitable<base::Result<R>> reply() {
    auto answer = co_await pending_.reply();
    if (!answer) co_return std::move(answer).error();
    co_return take_loosely<R>(*answer);
  }

 private:
  CdpPending pending_;
};

template <Message C>
Pending<ReplyFor<C>> send(const CdpConnection& connection, const C& command,
                          std::optional<std::string> session_id = std::nullopt, ReplyFilter filter = nullptr) {
  return Pending<ReplyFor<C>>(
      connection.send(std::string(C::method), params_of(command), std::move(session_id), std::move(filter)));
}

// Sends the method with its params when awaited, and reads the reply as R.
template <class R>
base::Awaitable<base::Result<R>> call_as(CdpConnection connection, std::string_view method, base::Json params,
                                         std::optional<std::string> session_id) {
  Pending<R> pending(connection.send(std::string(method), std::move(params), std::move(session_id)));
  co_return co_await pending.reply();
}

// Nothing is sent before the result is awaited, as with `CdpConnection::call`. The
// command is taken by value, so that one written in the awaited expression itself is
// no temporary of that expression.
template <Message C>
base::Awaitable<base::Result<ReplyFor<C>>> call(CdpConnection connection, C command,
                                                std::optional<std::string> session_id = std::nullopt) {
  return call_as<ReplyFor<C>>(std::move(connection), C::method, params_of(command), std::move(session_id));
}

}  // namespace mvd::browser::cdp
