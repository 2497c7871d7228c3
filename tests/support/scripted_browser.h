#pragma once
// A browser without a transport for the tests of the DevTools connection and of pages:
// answers commands like a browser would, from a table the test may change, and keeps
// every command it was sent.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/async/channel.h"
#include "base/async/runtime.h"
#include "base/async/task.h"
#include "base/json.h"
#include "browser/cdp/connection.h"

namespace mvd::test {

class ScriptedBrowser {
 public:
  ScriptedBrowser() {
    auto [sender, receiver] = base::make_channel<std::string>(runtime.executor());
    connection.emplace(browser::CdpConnection::detached(runtime.executor(), std::move(sender)));
    base::spawn_detached(runtime.executor(), serve(std::move(receiver)));
  }
  ~ScriptedBrowser() { runtime.shutdown(); }

  // The reply's result for a command, or an error message when `fails` names the method.
  // A discarded value leaves the command unanswered.
  std::function<base::Json(const base::Json& command)> result = [](const base::Json& command) -> base::Json {
    const auto method = command["method"].get<std::string>();
    if (method == "Target.createBrowserContext") return {{"browserContextId", "C"}};
    if (method == "Target.createTarget") return {{"targetId", "T"}};
    if (method == "Target.attachToTarget") return {{"sessionId", "S"}};
    if (method == "Runtime.evaluate") return {{"result", {{"type", "string"}, {"value", "http://a.test/"}}}};
    return base::Json::object();
  };
  std::map<std::string, std::string> fails;  // "method@session" or "method" -> message
  std::string hold;                           // a method that is never answered

  void event(std::string method, std::string session, base::Json params) {
    connection->dispatch(base::Json{{"method", std::move(method)}, {"sessionId", std::move(session)}, {"params", std::move(params)}});
  }
  std::vector<base::Json> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // "method session params" lines of the commands sent since `from`.
  std::vector<std::string> lines(std::size_t from = 0) {
    std::vector<std::string> out;
    auto all = sent();
    for (std::size_t i = from; i < all.size(); ++i) {
      const auto& c = all[i];
      out.push_back(c["method"].get<std::string>() + " " + c.value("sessionId", "-") + " " + c["params"].dump());
    }
    return out;
  }
  // Waits until at least `count` commands have been sent.
  bool wait_sent(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return sent_.size() >= count; });
  }

  base::Runtime runtime{2};
  std::optional<browser::CdpConnection> connection;

 private:
  base::Awaitable<void> serve(base::Receiver<std::string> commands) {
    for (;;) {
      auto text = co_await commands.recv();
      if (!text) co_return;
      auto command = base::Json::parse(*text);
      {
        std::lock_guard lock(mutex_);
        sent_.push_back(command);
      }
      changed_.notify_all();
      const auto method = command["method"].get<std::string>();
      const auto key = method + "@" + command.value("sessionId", "");
      if (method == hold) continue;
      auto failing = fails.find(key);
      if (failing == fails.end()) failing = fails.find(method);
      if (failing != fails.end()) {
        connection->dispatch(base::Json{{"id", command["id"]}, {"error", {{"message", failing->second}}}});
        continue;
      }
      auto answer = result(command);
      if (!answer.is_discarded()) connection->dispatch(base::Json{{"id", command["id"]}, {"result", std::move(answer)}});
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<base::Json> sent_;
};

template <class T>
T run_on(base::Runtime& runtime, base::Awaitable<T> task) {
  auto wrapped = [](base::Awaitable<T> inner) -> base::Awaitable<std::optional<T>> { co_return co_await std::move(inner); };
  return std::move(*runtime.block_on(wrapped(std::move(task))));
}

}  // namespace mvd::test
