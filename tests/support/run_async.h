#pragma once
// Runs one coroutine to its end on a private io_context, for tests of asynchronous code.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>
#include <utility>

namespace mvd::test {

template <class T>
boost::asio::awaitable<std::optional<T>> optional_of(boost::asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

template <class T>
T run_async(boost::asio::awaitable<T> task) {
  boost::asio::io_context ioc;
  // Futures need a default value; many results here have none.
  auto result = boost::asio::co_spawn(ioc, optional_of(std::move(task)), boost::asio::use_future);
  ioc.run();
  return *result.get();
}

// The same with a coroutine made from `make()` once the context exists.
template <class Make>
auto run_async_with(Make make) {
  boost::asio::io_context ioc;
  auto result = boost::asio::co_spawn(ioc, optional_of(make(ioc)), boost::asio::use_future);
  ioc.run();
  return *result.get();
}

}  // namespace mvd::test
