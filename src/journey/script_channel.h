#pragma once
// The crossing between the script engine thread and the runner's task: requests go one
// way on an unbounded channel that the engine thread sends into without blocking, each
// answer comes back on its own one-shot reply on which the engine thread blocks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace mvd::journey {

// The answer to one script call: a JSON value, or an error text the script will throw.
struct ScriptReply {
  std::variant<base::Json, std::string> answer;

  static ScriptReply value(base::Json v) { return ScriptReply{std::move(v)}; }
  static ScriptReply error(std::string text) { return ScriptReply{std::move(text)}; }
  bool ok() const { return answer.index() == 0; }
  const base::Json& json() const { return std::get<0>(answer); }
  const std::string& error_text() const { return std::get<1>(answer); }
};

// The runner's end of one reply. Dropping it unanswered tells the script the run ended.
class ReplySender {
 public:
  explicit ReplySender(std::promise<ScriptReply> promise) : promise_(std::move(promise)) {}
  ReplySender(ReplySender&&) = default;
  ReplySender& operator=(ReplySender&&) = default;
  void send(ScriptReply reply) {
    if (!sent_) promise_.set_value(std::move(reply));
    sent_ = true;
  }

 private:
  std::promise<ScriptReply> promise_;
  bool sent_ = false;
};

struct ScriptRequest {
  std::string op;
  std::vector<base::Json> args;
  std::optional<std::uint32_t> line;
  ReplySender reply;
};

namespace detail {
using Doorbell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct RequestQueue {
  explicit RequestQueue(const boost::asio::any_io_executor& ex) : doorbell(ex, 1) {}
  std::mutex lock;
  std::deque<ScriptRequest> items;
  bool sender_gone = false;
  bool receiver_gone = false;
  Doorbell doorbell;
  void ring() { doorbell.try_send(boost::system::error_code{}); }
};
}  // namespace detail

// The engine thread's end. Moving it away or destroying it closes the channel.
class RequestSender {
 public:
  explicit RequestSender(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  RequestSender(RequestSender&&) = default;
  RequestSender& operator=(RequestSender&&) = delete;
  ~RequestSender();
  // False when the runner no longer listens; the request is dropped then.
  bool send(ScriptRequest request);

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

// The runner's end.
class RequestReceiver {
 public:
  explicit RequestReceiver(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  RequestReceiver(RequestReceiver&&) = default;
  ~RequestReceiver() { close(); }

  struct Closed {};
  struct DeadlinePassed {};
  using Next = std::variant<ScriptRequest, Closed, DeadlinePassed>;
  // The next request, the channel's end, or the deadline, whichever comes first.
  boost::asio::awaitable<Next> next(base::MonoTime deadline);
  // Stops listening: queued requests are dropped unanswered.
  void close();

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

struct RequestChannel {
  RequestSender sender;
  RequestReceiver receiver;
};
RequestChannel make_request_channel(const boost::asio::any_io_executor& executor);

// A one-shot result handed from a plain thread to a waiting task.
template <class T>
class ThreadResult {
 public:
  explicit ThreadResult(const boost::asio::any_io_executor& ex) : doorbell_(ex, 1) {}
  void set(T value) {
    {
      std::lock_guard guard(lock_);
      value_ = std::move(value);
    }
    doorbell_.try_send(boost::system::error_code{});
  }
  std::optional<T> take() {
    std::lock_guard guard(lock_);
    return std::move(value_);
  }
  detail::Doorbell& doorbell() { return doorbell_; }

 private:
  std::mutex lock_;
  std::optional<T> value_;
  detail::Doorbell doorbell_;
};

}  // namespace mvd::journey
